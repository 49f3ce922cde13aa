#pragma once

#include "platform/remoting/Bin2DataStreamer.h"
#include "platform/remoting/BinMessage.h"
#include "platform/remoting/DataTable.h"
#include "platform/remoting/HttpChannel.h"
#include "platform/remoting/RemoteDataAdapter.h"
#include "platform/remoting/RemoteService.h"

#include <string>
#include <string_view>

// The data module: the client side of the remote data service and the one query the program
// makes, the newest active notice. After FetchClientEvent, DataTable holds the answer (zero or
// one row with EventID, EventTitle, EventContent, EventUrl) or, after any failure, is closed.
// Reading the answer (the notice check reads it through INoticeSource, notices/NoticeCheck.h):
//   module.DataTable.RecordCount()                        rows; 0 when closed or empty
//   module.DataTable.FieldByName("EventID").AsString()    std::string in the ANSI code page
//   module.DataTable.FieldByName("EventTitle").AsWideString()   std::u16string
//   module.DataTable.FieldByName("EventUrl").IsNull()
// FieldByName is the current (first) row's column; a column the answer lacks throws
// EDAFieldNotFound ("Field 'EventUrl' not found").
class Tdm {
public:
    // The notice query, run unchanged by the server.
    static constexpr char ClientEventSQL[] =
        "SELECT top(1) EventID,EventTitle,EventContent,EventUrl FROM ClientEvent where "
        "(EventState=1) and (GETDATE()>=EventStartTime) and (GETDATE()<=EventEndTime) order by "
        "eventaddtime desc";
    // The columns of its answer that the notice check reads, in the query's order.
    static constexpr std::string_view EventIDColumn = "EventID";
    static constexpr std::string_view EventTitleColumn = "EventTitle";
    static constexpr std::string_view EventContentColumn = "EventContent";
    static constexpr std::string_view EventUrlColumn = "EventUrl";
    static constexpr std::string_view ClientEventColumns[] = {EventIDColumn, EventTitleColumn,
                                                              EventContentColumn, EventUrlColumn};

    // Talks to the data server of the build (VOSTREL_DATA_HOST).
    Tdm();
    // Talks to another host ("host" or "host:port"), for tests against a local service.
    explicit Tdm(std::string_view dataHost);
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    TROBinMessage ROBINMessage;
    TROHttpChannel ROWinInetHTTPChannel1;
    TRORemoteService svcDynSQLService;
    TDABin2DataStreamer DataStreamer;
    TDARemoteDataAdapter DARemoteDataAdapter;
    TDADataTable DataTable;

    // Asks for the newest active notice. Never raises: a failure leaves DataTable closed.
    void FetchClientEvent(bool aIncludeSchema = true, int aMaxRecords = -1);
};
