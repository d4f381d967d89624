/*
 * Serves an in-memory list of sample messages. page slices it for the message box, markRead and
 * answerInvitation change entries in place, and reset puts the samples back. One mutex guards the
 * vector. unreadLocked counts unread entries and expects its caller to hold that mutex already,
 * which is why page and unreadCount lock before calling it.
 */
#include "MessageBoard.h"

#include <QJsonArray>

#include <algorithm>

MessageBoard::MessageBoard()
    : m_messages(samples())
{}

std::vector<MessageBoard::Message> MessageBoard::samples()
{
    // Only the third sample has an nid, with applyStatus "0", so it is the one invitation
    // answerInvitation can act on. The fourth starts read, which leaves three unread after
    // construction or reset.
    return {
        {"1", "1", "欢迎来到游戏中心", "感谢你的加入！在商店里挑一款游戏，下载后即可开始游玩。", "系统通知",
         "2024-05-01 10:00:00", false, QString(), QString()},
        {"2", "1", "《像素骑士》新版本即将上线", "新版本加入了两个关卡并修正了存档问题，安装后可直接更新。",
         "像素骑士运营团队", "2024-05-03 18:30:00", false, QString(), QString()},
        {"3", "2", "公会邀请", "玩家「星辰」邀请你加入公会「银河舰队」。", "星辰", "2024-05-04 09:12:00", false, "5001",
         "0"},
        {"4", "1", "账号安全提醒", "你的账号于新设备登录，如非本人操作请及时修改密码。", "系统通知",
         "2024-04-28 22:05:00", true, QString(), QString()},
    };
}

QJsonObject MessageBoard::toJson(const Message& message)
{
    QJsonObject object{
        {"id", message.id},
        {"type", message.type},
        {"title", message.title},
        {"content", message.content},
        {"sender", message.sender},
        {"avatar", QString()},
        {"createTime", message.createTime},
        {"isRead", message.read ? "1" : "0"},
    };
    // Messages without an nid carry no invitation fields at all.
    if (!message.nid.isEmpty()) {
        object.insert("nid", message.nid);
        object.insert("applyStatus", message.applyStatus);
    }
    return object;
}

int MessageBoard::unreadLocked() const
{
    return static_cast<int>(
        std::count_if(m_messages.begin(), m_messages.end(), [](const Message& message) { return !message.read; }));
}

int MessageBoard::unreadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return unreadLocked();
}

QJsonObject MessageBoard::page(int page, int pageSize) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    page = std::max(1, page);
    // Out-of-range input is clamped, and the reply reports the values actually used: page 0 with
    // pageSize 500 becomes page 1 of 100.
    pageSize = std::clamp(pageSize, 1, 100);
    QJsonArray list;
    // With page 3 and pageSize 10 the slice starts at index 20. Past the end the list is simply
    // empty, while total still counts every message.
    const size_t begin = static_cast<size_t>(page - 1) * static_cast<size_t>(pageSize);
    for (size_t i = begin; i < m_messages.size() && i < begin + static_cast<size_t>(pageSize); ++i)
        list.append(toJson(m_messages[i]));
    return QJsonObject{
        {"list", list},
        {"page", page},
        {"pageSize", pageSize},
        {"total", static_cast<int>(m_messages.size())},
        {"unreadCount", unreadLocked()},
    };
}

bool MessageBoard::markRead(const QString& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Message& message : m_messages) {
        if (message.id == id) {
            message.read = true;
            return true;
        }
    }
    return false;
}

MessageBoard::Answer MessageBoard::answerInvitation(const QString& nid, const QString& type)
{
    // The type is checked before locking, so a bad type reports BadType even for an unknown nid.
    if (type != "1" && type != "2")
        return Answer::BadType;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Message& message : m_messages) {
        if (message.nid.isEmpty() || message.nid != nid)
            continue;
        if (message.applyStatus != "0")
            return Answer::AlreadyAnswered;
        message.applyStatus = type;
        message.read = true;
        return Answer::Done;
    }
    return Answer::Unknown;
}

void MessageBoard::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages = samples();
}
