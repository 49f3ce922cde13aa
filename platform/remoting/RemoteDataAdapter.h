#pragma once

#include "platform/remoting/BinMessage.h"
#include "platform/remoting/RemotingError.h"

#include <string>
#include <string_view>
#include <vector>

class TDABin2DataStreamer;
class TDADataTable;
class TRORemoteService;

enum class TDAParamDirection { pdIn, pdOut, pdInOut, pdResult };

struct TDARequestParam {
    std::string Name;
    TROParamType DataType = TROParamType::ptUtf8String;
    TDAParamDirection Direction = TDAParamDirection::pdIn;
    TROValue Value;

    // Sets a text value in the bytes of the parameter's string type.
    void SetText(std::u16string_view text);
    void SetBoolean(bool v);
    void SetInteger(int32_t v);
};

// One call of the adapter: a method of the service and its declared parameters, in order.
class TDARemoteRequest {
public:
    std::string MethodName;
    std::vector<TDARequestParam> Params;

    TDARequestParam& AddParam(std::string name, TROParamType type, TDAParamDirection direction);
    TDARequestParam* FindParam(std::string_view name);
    // Throws ERemotingError naming the parameter when it is not declared.
    TDARequestParam& ParamByName(std::string_view name);
};

// The adapter's get-data call, with the names its standard values go to.
class TDAGetDataCall : public TDARemoteRequest {
public:
    std::string IncomingDataParameter = "Result";
    std::string IncludeSchemaParameter = "aIncludeSchema";
    std::string MaxRecordsParameter = "aMaxRecords";
    std::string TableNamesParameter = "aTableNameArray";
    std::string TableRequestInfosParameter = "aTableRequestInfoArray";
};

class EDAAdapterError : public ERemotingError {
public:
    using ERemotingError::ERemotingError;
};

// Fills tables from a remote service: sends the get-data call, checks the result buffer and has
// the data streamer read it into each table.
class TDARemoteDataAdapter {
public:
    TRORemoteService* RemoteService = nullptr;
    TDABin2DataStreamer* DataStreamer = nullptr;
    TDAGetDataCall GetDataCall;

    // One call per table. Append mode is not offered: a fill replaces what a table holds.
    void Fill(const std::vector<TDADataTable*>& tables, bool includeSchema, bool appendMode = false,
              bool keepCursor = false);

private:
    void FillTable(TDADataTable& table, bool includeSchema, bool keepCursor);
};
