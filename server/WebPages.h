#pragma once

#include "Account.h"
#include "UploadTokens.h"
#include "Uploads.h"

#include <string>
#include <vector>

// The server-rendered pages. Every argument is plain text and escaped here.
namespace WebPages {

std::string registerForm(const std::string& csrf, const std::string& error,
                         const std::string& email);
std::string loginForm(const std::string& csrf, const std::string& error, const std::string& email,
                      bool askForCode);
std::string resetForm(const std::string& csrf, const std::string& error, const std::string& email);
std::string notice(const std::string& title, const std::string& text, const std::string& href,
                   const std::string& linkText);

struct AccountView {
    Account account;
    int64_t usage = 0;
    int64_t quota = 0;
    std::vector<Upload> uploads;
    std::string linkBase;
    std::string csrf;
    std::string setupSecret; // base32, empty once two-factor login is on
    std::string setupUri;
    std::string error;
    std::vector<UploadToken> uploadTokens;
    std::string uploaderError;
};
std::string account(const AccountView& view);
std::string recoveryCodes(const std::vector<std::string>& codes);
std::string newKey(const std::string& apiKey);

// The page a sign-in link leads to: the browser signs in only by posting its form, so that
// no other site can sign it in to an account of its choosing.
std::string signInLink(const std::string& csrf, const std::string& email, const std::string& token,
                       bool askForCode, const std::string& error);

} // namespace WebPages
