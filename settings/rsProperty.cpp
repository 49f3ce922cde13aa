/*
 * Splits one entry of a property saver into path, default, key name and flags. The flag word is
 * cut from the end first, because its comma also closes the text before it; the rest is then
 * divided from the front and the flag letters are decoded last. Each parse starts from a default
 * object, so nothing of an earlier entry survives. No text is rejected: an unknown kind or mode
 * letter falls back to the default.
 */
#include "settings/rsProperty.h"

namespace {

std::string Unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

} // namespace

void TrsProperty::Parse(std::string_view entry) {
    *this = TrsProperty();

    // A flag word: the entry does not end with a comma and its fourth or fifth character from the
    // end is one; that comma then ends the rest of the entry.
    std::string_view rest = entry;
    const size_t n = entry.size();
    if (n > 0 && entry.back() != ',') {
        if (n >= 4 && entry[n - 4] == ',') {
            FFlags = std::string(entry.substr(n - 3));
            rest = entry.substr(0, n - 3);
        } else if (n >= 5 && entry[n - 5] == ',') {
            FFlags = std::string(entry.substr(n - 4));
            rest = entry.substr(0, n - 4);
        }
    }

    if (!rest.empty() && rest.back() == ',') {
        const std::string_view body = rest.substr(0, rest.size() - 1);
        const size_t first = body.find(',');
        if (first == std::string_view::npos) {
            FPropertyPath = std::string(body);
        } else {
            FPropertyPath = std::string(body.substr(0, first));
            const std::string_view after = body.substr(first + 1);
            // For the entry Edit1.Text,"a","b",EPD the text here is "a","b", split is 2, the
            // default becomes a and the key name b.
            const size_t split = after.find("\",\"");
            FHasDefault = true;
            if (split != std::string_view::npos) {
                FDefault = Unquoted(after.substr(0, split + 1));
                FKeyName = Unquoted(after.substr(split + 2));
            } else {
                FDefault = Unquoted(after);
            }
        }
    } else {
        FPropertyPath = std::string(rest.substr(0, rest.find(',')));
    }
    if (FKeyName.empty())
        FKeyName = FPropertyPath;

    // The word has three or four letters here, so places 0 to 2 exist and only the fourth needs a
    // size check.
    if (!FFlags.empty()) {
        FEnabled = FFlags[0] == 'E';
        switch (FFlags[1]) {
        case 'C':
            FKind = pkCustom;
            break;
        case 'U':
            FKind = pkUser;
            break;
        case 'V':
            FKind = pkNone;
            break;
        default:
            FKind = pkProperty;
            break;
        }
        switch (FFlags[2]) {
        case 'R':
            FMode = pmLoadOnly;
            break;
        case 'W':
            FMode = pmSaveOnly;
            break;
        default:
            FMode = pmLoadSave;
            break;
        }
        FEncrypted = FFlags.size() == 4 && FFlags[3] == 'C';
    }
}
