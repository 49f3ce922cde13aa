#include "notices/NoticeCheck.h"

#include "notices/database.h"
#include "platform/core/TextCodec.h"

void TDataModuleNoticeSource::FetchClientEvent() {
    FDataModule.FetchClientEvent();
}

int TDataModuleNoticeSource::RecordCount() const {
    return FDataModule.DataTable.RecordCount();
}

std::string TDataModuleNoticeSource::AsString(std::string_view column) const {
    return FDataModule.DataTable.FieldByName(column).AsString();
}

std::u16string TDataModuleNoticeSource::AsWideString(std::string_view column) const {
    return FDataModule.DataTable.FieldByName(column).AsWideString();
}

bool TDataModuleNoticeSource::IsNull(std::string_view column) const {
    return FDataModule.DataTable.FieldByName(column).IsNull();
}

std::string INoticeSource::EventID() const {
    return AsString(Tdm::EventIDColumn);
}

TNotice INoticeSource::Notice(std::string id) const {
    // Through the code page and back, as the texts have always been held.
    auto text = [this](std::string_view column) {
        return QString::fromStdU16String(
            TTextCodec::AnsiToUtf16(TTextCodec::Utf16ToAnsi(AsWideString(column))));
    };
    auto optionalText = [&](std::string_view column) {
        return IsNull(column) ? QString() : text(column);
    };
    // Read in the query's order: a missing column raises where it always did.
    TNotice notice{std::move(id), text(Tdm::EventTitleColumn), {}, {}};
    notice.Content = optionalText(Tdm::EventContentColumn);
    notice.Url = optionalText(Tdm::EventUrlColumn);
    return notice;
}

std::string TNoticeCheck::UpperCaseAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return result;
}

std::optional<TNotice> TNoticeCheck::CheckClientEvent(const QString& userName) {
    FSource.FetchClientEvent();
    if (FSource.RecordCount() <= 0)
        return std::nullopt;
    const std::string id = UpperCaseAscii(FSource.EventID());
    // The notice taken last in this run needs no look-up.
    if (id == FLastEventID)
        return std::nullopt;
    if (FSeen.IsEventShown(id))
        return std::nullopt;
    // Set before anything below can fail, so the next check stops at the comparison above.
    FLastEventID = id;
    TNotice notice = FSource.Notice(id);
    FTakenBy = TTextCodec::Utf16ToAnsi(userName.toStdU16String());
    FRecorded = false;
    return notice;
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
