/*
 * Decides whether the newest remote notice is new to this user's store and remembers it until it
 * is recorded. CheckClientEvent fetches through the source, compares the identifier with the last
 * one taken and then with the store, and keeps the texts; RecordShown later writes that identifier
 * with the user name.
 */
#include "notices/NoticeCheck.h"

#include "notices/database.h"
#include "platform/core/TextCodec.h"

void TDataModuleNoticeSource::FetchClientEvent() { FDataModule.FetchClientEvent(); }

int TDataModuleNoticeSource::RecordCount() const { return FDataModule.DataTable.RecordCount(); }

std::string TDataModuleNoticeSource::AsString(std::string_view column) const {
    return FDataModule.DataTable.FieldByName(column).AsString();
}

std::u16string TDataModuleNoticeSource::AsWideString(std::string_view column) const {
    return FDataModule.DataTable.FieldByName(column).AsWideString();
}

bool TDataModuleNoticeSource::IsNull(std::string_view column) const {
    return FDataModule.DataTable.FieldByName(column).IsNull();
}

std::string TNoticeCheck::UpperCaseAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return result;
}

std::optional<TNoticeToShow> TNoticeCheck::CheckClientEvent(const QString& userName) {
    FSource.FetchClientEvent();
    if (FSource.RecordCount() <= 0)
        return std::nullopt;
    // Upper case gives the comparison below and the stored row one spelling. An empty identifier
    // equals the initial FLastEventID, so it yields no notice at the start of a run.
    const std::string id = UpperCaseAscii(FSource.AsString("EventID"));
    // The notice taken last in this run needs no look-up.
    if (id == FLastEventID)
        return std::nullopt;
    if (FSeen.IsEventShown(id))
        return std::nullopt;
    // Set before anything below can fail, so the next check stops at the comparison above.
    FLastEventID = id;
    FEventTitle = TTextCodec::Utf16ToAnsi(FSource.AsWideString("EventTitle"));
    FEventContent = FSource.IsNull("EventContent")
                        ? std::string()
                        : TTextCodec::Utf16ToAnsi(FSource.AsWideString("EventContent"));
    FEventUrl = FSource.IsNull("EventUrl")
                    ? std::string()
                    : TTextCodec::Utf16ToAnsi(FSource.AsWideString("EventUrl"));
    // Kept with the notice, so a login change before RecordShown doesn't alter the recorded name.
    FTakenBy = TTextCodec::Utf16ToAnsi(userName.toStdU16String());
    FRecorded = false;
    auto text = [](const std::string& ansi) {
        return QString::fromStdU16String(TTextCodec::AnsiToUtf16(ansi));
    };
    return TNoticeToShow{text(FEventTitle), text(FEventContent), text(FEventUrl)};
}

void TNoticeCheck::RecordShown() {
    if (FRecorded)
        return;
    // Set before the write, so a repeated call adds no second row, even when the first write
    // failed.
    FRecorded = true;
    // A notice that could not be recorded stays shown; it may show again in a later run.
    FSeen.AddShownEvent(FLastEventID, FTakenBy);
}
