/*
 * Runs one remote call as a straight sequence: write the request, post it and wait, parse the
 * reply. Errors from each step pass through to the caller, and nothing is retried.
 */
#include "platform/remoting/RemoteService.h"

#include "platform/remoting/HttpChannel.h"
#include "platform/remoting/RemotingError.h"

std::unique_ptr<TROBodyReader> TRORemoteService::Call(const std::string& methodName,
                                                      const std::vector<TROValue>& params) const {
    if (!Channel || !Message)
        throw ERemotingError("remote service " + ServiceName + " has no channel or message");
    const std::string request = Message->WriteRequest(ServiceName, methodName, params);
    const std::string reply = Channel->Dispatch(request);
    return Message->ReadResponse(reply);
}
