/*
 * Holds one users.json account with every field as text; AccountStore fills it.
 */
#pragma once

#include <QString>

// One account of users.json.
struct Account
{
    QString uid;
    QString username;
    QString password;
    QString passwordSha256;
    QString nickName;
    QString avatar;
    QString phone;
    QString timeleft;
};
