#pragma once

#include <QJsonObject>
#include <QString>

#include <mutex>
#include <vector>

// The user's messages shown by the client's message box: a few notices and a
// group invitation, kept in memory and restored on reset.
class MessageBoard
{
public:
    MessageBoard();

    QJsonObject page(int page, int pageSize) const;
    int unreadCount() const;

    // False when no message has that id.
    bool markRead(const QString& id);

    enum class Answer
    {
        Done,
        Unknown,
        AlreadyAnswered,
        BadType
    };
    // type "1" accepts the invitation, "2" refuses it.
    Answer answerInvitation(const QString& nid, const QString& type);

    void reset();

private:
    struct Message
    {
        QString id;
        QString type; // "1" notice, "2" group invitation
        QString title;
        QString content;
        QString sender;
        QString createTime;
        bool read = false;
        QString nid;
        QString applyStatus; // invitation: "0" open, "1" accepted, "2" refused
    };

    static std::vector<Message> samples();
    int unreadLocked() const;
    static QJsonObject toJson(const Message& message);

    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};
