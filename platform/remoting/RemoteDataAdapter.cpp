/*
 * Declares the parameters of a get-data call, sends them through the remote service and loads the
 * reply into tables. Callers add parameters first and then set values that must match the declared
 * types. A fill overwrites the standard parameters, passes the inputs in declared order and stores
 * the outputs in the same parameter objects. Those objects are shared by all tables of a fill, so
 * what one call leaves in them is there for the next.
 */
#include "platform/remoting/RemoteDataAdapter.h"

#include "platform/core/TextCodec.h"
#include "platform/remoting/Bin2DataStreamer.h"
#include "platform/remoting/DataTable.h"
#include "platform/remoting/RemoteService.h"

// The declared type picks the encoding, so DataType must be set before the text; a type that is
// not a string throws and leaves the old value.
void TDARequestParam::SetText(std::u16string_view text) {
    switch (DataType) {
    case TROParamType::ptUtf8String:
        Value = TROValue::Utf8String(TTextCodec::Utf16ToUtf8(text));
        return;
    case TROParamType::ptAnsiString:
        Value = TROValue::AnsiString(TTextCodec::Utf16ToAnsi(text));
        return;
    case TROParamType::ptWideString:
        Value = TROValue::WideString(std::u16string(text));
        return;
    default:
        throw ERemotingError("parameter " + Name + " does not take text");
    }
}

void TDARequestParam::SetBoolean(bool v) {
    if (DataType != TROParamType::ptBoolean)
        throw ERemotingError("parameter " + Name + " is not Boolean");
    Value = TROValue::Bool(v);
}

void TDARequestParam::SetInteger(int32_t v) {
    if (DataType != TROParamType::ptInteger)
        throw ERemotingError("parameter " + Name + " is not an integer");
    Value = TROValue::Int(v);
}

TDARequestParam& TDARemoteRequest::AddParam(std::string name, TROParamType type,
                                            TDAParamDirection direction) {
    TDARequestParam p;
    p.Name = std::move(name);
    p.DataType = type;
    p.Direction = direction;
    // The value is typed from the start, so a parameter that no setter touched still reaches the
    // call with its declared type.
    p.Value.Type = type;
    if (type == TROParamType::ptBinary)
        p.Value = TROValue::NilBinary();
    Params.push_back(std::move(p));
    // The reference points into the vector and the next AddParam may invalidate it; use it at once
    // or look the parameter up again by name.
    return Params.back();
}

TDARequestParam* TDARemoteRequest::FindParam(std::string_view name) {
    for (auto& p : Params)
        if (p.Name == name)
            return &p;
    return nullptr;
}

TDARequestParam& TDARemoteRequest::ParamByName(std::string_view name) {
    if (auto* p = FindParam(name))
        return *p;
    throw ERemotingError("Parameter " + std::string(name) + " not found");
}

void TDARemoteDataAdapter::Fill(const std::vector<TDADataTable*>& tables, bool includeSchema,
                                bool appendMode, bool keepCursor) {
    if (appendMode)
        throw EDAAdapterError("append mode is not supported");
    // Tables are filled one after another: if the third call throws, the first two already hold
    // their new data.
    for (TDADataTable* table : tables)
        FillTable(*table, includeSchema, keepCursor);
}

void TDARemoteDataAdapter::FillTable(TDADataTable& table, bool includeSchema, bool keepCursor) {
    if (!RemoteService || !DataStreamer)
        throw EDAAdapterError("the data adapter has no remote service or data streamer");
    TDAGetDataCall& call = GetDataCall;
    // The standard values go only to parameters that the call declares.
    if (auto* p = call.FindParam(call.MaxRecordsParameter))
        p->SetInteger(table.MaxRecords);
    if (auto* p = call.FindParam(call.IncludeSchemaParameter))
        p->SetBoolean(includeSchema);
    if (call.FindParam(call.TableNamesParameter) || call.FindParam(call.TableRequestInfosParameter))
        throw EDAAdapterError("table name and request info arrays are not supported");

    std::vector<TROValue> in;
    for (const auto& p : call.Params)
        if (p.Direction == TDAParamDirection::pdIn || p.Direction == TDAParamDirection::pdInOut)
            in.push_back(p.Value);
    auto reply = RemoteService->Call(call.MethodName, in);
    // The result comes first, then the out parameters in their declared order.
    for (auto& p : call.Params)
        if (p.Direction == TDAParamDirection::pdResult)
            p.Value = reply->ReadValue(p.DataType);
    // A second pass, because the reader only moves forward and the result must be taken first even
    // if it was declared last. An in-out parameter is overwritten here, so the next table's call
    // sends the value the server returned.
    for (auto& p : call.Params)
        if (p.Direction == TDAParamDirection::pdOut || p.Direction == TDAParamDirection::pdInOut)
            p.Value = reply->ReadValue(p.DataType);

    const TDARequestParam* incoming = call.FindParam(call.IncomingDataParameter);
    if (!incoming || incoming->DataType != TROParamType::ptBinary)
        throw EDAAdapterError("Result parameter of GetDataCall is not properly defined.");
    if (!incoming->Value.Assigned)
        throw EDAAdapterError("The server returned a nil buffer.");

    // The cursor is kept by position, not by record: from row 5 the loop makes five Next calls,
    // but with only 5 rows loaded the test 5 < 5 fails and the cursor stays where the streamer
    // left it.
    const int previousRow = keepCursor ? table.RecNo() : -1;
    DataStreamer->ReadDataset(incoming->Value.Bytes, table, includeSchema);
    if (previousRow > 0 && previousRow < table.RecordCount())
        for (int i = 0; i < previousRow; ++i)
            table.Next();
}
