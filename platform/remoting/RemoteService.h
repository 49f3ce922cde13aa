#pragma once

#include "platform/remoting/BinMessage.h"

#include <memory>
#include <string>
#include <vector>

class TROHttpChannel;

// A named service on the server, reached through a channel with a message format.
class TRORemoteService {
public:
    std::string ServiceName;
    TROHttpChannel* Channel = nullptr;
    TROBinMessage* Message = nullptr;

    // Sends one call and returns the reader of its reply, at the first value (the result).
    // Raises EROServerException for an exception reply, ERemotingError for anything else.
    std::unique_ptr<TROBodyReader> Call(const std::string& methodName,
                                        const std::vector<TROValue>& params) const;
};
