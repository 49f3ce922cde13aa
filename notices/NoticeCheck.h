#pragma once

#include "notices/Notice.h"
#include "notices/SeenNotices.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class Tdm;

// What the notice check reads of the remote query: fetch, then the first row of the answer.
// Asking for a column the answer lacks raises (the table's error, naming the column).
class INoticeSource {
public:
    virtual ~INoticeSource() = default;
    // Never raises; a failure leaves no rows.
    virtual void FetchClientEvent() = 0;
    virtual int RecordCount() const = 0;
    // The value as text in the program's ANSI code page; empty for NULL.
    virtual std::string AsString(std::string_view column) const = 0;
    // The value as UTF-16 text; empty for NULL.
    virtual std::u16string AsWideString(std::string_view column) const = 0;
    virtual bool IsNull(std::string_view column) const = 0;

    // The fetched notice's identifier as the answer has it.
    std::string EventID() const;
    // The fetched notice under the identifier given: its title, content and link, each passed
    // through the program's code page (a NULL title, content or link is empty).
    TNotice Notice(std::string id) const;
};

// The data module's query and table as a notice source.
class TDataModuleNoticeSource : public INoticeSource {
public:
    explicit TDataModuleNoticeSource(Tdm& dataModule) : FDataModule(dataModule) {}
    void FetchClientEvent() override;
    int RecordCount() const override;
    std::string AsString(std::string_view column) const override;
    std::u16string AsWideString(std::string_view column) const override;
    bool IsNull(std::string_view column) const override;

private:
    Tdm& FDataModule;
};

// The check that runs every five minutes and after each login: fetch the newest notice, drop
// it when it is the one taken last in this run or one the store already holds, else hand it
// back to be shown; the notice is recorded once the learner can see it (RecordShown). The main
// window keeps one for its lifetime.
class TNoticeCheck {
public:
    TNoticeCheck(INoticeSource& source, ISeenNotices& seen) : FSource(source), FSeen(seen) {}

    // One check. userName is the current login's (empty before the first login). Returns the
    // notice to show, or nothing. An error reading the row (a column missing from the answer)
    // is not caught: it leaves the check where it happened, for the general error report.
    std::optional<TNotice> CheckClientEvent(const QString& userName);
    // Records the notice the last check handed back, under the user name of that check, once;
    // does nothing when there is none. A failed record does not raise: the notice may then
    // show again in a later run.
    void RecordShown();

    // The identifier of the last notice taken, upper-cased, in the program's ANSI code page.
    const std::string& LastEventID() const { return FLastEventID; }

    // Each byte a..z becomes A..Z; every other byte stays.
    static std::string UpperCaseAscii(std::string_view text);

private:
    INoticeSource& FSource;
    ISeenNotices& FSeen;
    std::string FLastEventID;
    std::string FTakenBy;
    bool FRecorded = true; // nothing taken waits for its record
};
