#include "notices/database.h"

#include "notices/DynSQLLibrary_Intf.h"

#include "VostrelConfig.h"

namespace {

// The query selects exactly the columns the check reads, in their order.
constexpr bool SelectsTheNoticeColumns() {
    std::string_view rest(Tdm::ClientEventSQL);
    constexpr std::string_view head = "SELECT top(1) ";
    if (!rest.starts_with(head))
        return false;
    rest.remove_prefix(head.size());
    const auto& columns = Tdm::ClientEventColumns;
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        const std::string_view after = i + 1 < std::size(columns) ? "," : " FROM ";
        if (!rest.starts_with(columns[i]) || !rest.substr(columns[i].size()).starts_with(after))
            return false;
        rest.remove_prefix(columns[i].size() + after.size());
    }
    return true;
}
static_assert(SelectsTheNoticeColumns());

} // namespace

Tdm::Tdm() : Tdm(VOSTREL_DATA_HOST) {}

Tdm::Tdm(std::string_view dataHost) {
    // No envelopes, no compression of requests: plain messages every peer reads.
    ROBINMessage.UseCompression = false;

    ROWinInetHTTPChannel1.TargetUrl = TROHttpChannel::UrlForHost(dataHost, "/BIN");
    ROWinInetHTTPChannel1.UserAgent = "RemObjects SDK";

    svcDynSQLService.ServiceName = DynSQLLibrary_Intf::DynSQLService_Name;
    svcDynSQLService.Channel = &ROWinInetHTTPChannel1;
    svcDynSQLService.Message = &ROBINMessage;

    DARemoteDataAdapter.RemoteService = &svcDynSQLService;
    DARemoteDataAdapter.DataStreamer = &DataStreamer;

    TDAGetDataCall& get = DARemoteDataAdapter.GetDataCall;
    get.MethodName = DynSQLLibrary_Intf::SQLGetData_Name;
    get.AddParam("Result", TROParamType::ptBinary, TDAParamDirection::pdResult);
    get.AddParam("aSQLText", TROParamType::ptUtf8String, TDAParamDirection::pdIn);
    get.AddParam("aIncludeSchema", TROParamType::ptBoolean, TDAParamDirection::pdIn);
    get.AddParam("aMaxRecords", TROParamType::ptInteger, TDAParamDirection::pdIn);
    get.IncomingDataParameter = "Result";
    get.IncludeSchemaParameter = "aIncludeSchema";
    get.MaxRecordsParameter = "aMaxRecords";
    get.TableNamesParameter = "aTableNameArray";
    get.TableRequestInfosParameter = "aTableRequestInfoArray";

    DataTable.LogicalName = "DynamicDataset";
    DataTable.RemoteDataAdapter = &DARemoteDataAdapter;
}

void Tdm::FetchClientEvent(bool aIncludeSchema, int aMaxRecords) {
    try {
        DataTable.Close();
        // The - 1 leaves out the array's closing NUL, which would otherwise become part of the
        // query. Widening char by char gives correct UTF-16 because the text is plain ASCII.
        DARemoteDataAdapter.GetDataCall.ParamByName("aSQLText")
            .SetText(std::u16string(std::begin(ClientEventSQL), std::end(ClientEventSQL) - 1));
        DataTable.MaxRecords = aMaxRecords;
        DARemoteDataAdapter.Fill({&DataTable}, aIncludeSchema, false, true);
    } catch (...) {
        // No notice this time; the next fetch starts afresh.
        DataTable.Close();
    }
}
