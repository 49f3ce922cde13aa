#pragma once

#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <vector>

// What every part of the dev service gets when it registers its routes.
struct TDevContext {
    QHttpServer& Server;
    QDir DataDir;          // scratch folder for the service's own files (its notice table, ...)
    quint16 Port = 0;      // the port it listens on
    QStringList Arguments; // the command line, for options of a module
};

// A control endpoint's settings: GET answers them; POST first applies the JSON object of its
// body (a body that is no JSON object is answered 400 and changes nothing).
template <typename TConfig>
void ConfigEndpoint(TConfig& config, const QHttpServerRequest& request,
                    QHttpServerResponder&& responder) {
    if (request.method() == QHttpServerRequest::Method::Post) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            responder.write(QByteArray("bad JSON: ") + error.errorString().toUtf8(), "text/plain",
                            QHttpServerResponder::StatusCode::BadRequest);
            return;
        }
        config.Apply(doc.object());
    }
    responder.write(QJsonDocument(config.ToJson()));
}

// Each part of the dev service (site pages and login, remote data, updates, ...) lives in its own
// file and registers itself with VOSTREL_DEV_MODULE, so parts can be added without touching main.
// A module's command-line options are listed here, so that --help names them all.
struct TDevOption {
    const char* Name;      // without the leading "--"
    const char* ValueName; // what its value is
    const char* Description;
};

class TDevModuleRegistry {
public:
    using TRegister = std::function<void(TDevContext&)>;
    struct TEntry {
        const char* Name;
        TRegister Register;
        std::vector<TDevOption> Options;
    };
    static bool Add(const char* name, TRegister reg, std::vector<TDevOption> options = {}) {
        Entries().push_back({name, std::move(reg), std::move(options)});
        return true;
    }
    static std::vector<TEntry>& Entries() {
        static std::vector<TEntry> entries;
        return entries;
    }
};

#define VOSTREL_DEV_MODULE_CONCAT2(a, b) a##b
#define VOSTREL_DEV_MODULE_CONCAT(a, b) VOSTREL_DEV_MODULE_CONCAT2(a, b)
// VOSTREL_DEV_MODULE(name, fn) or VOSTREL_DEV_MODULE(name, fn, {{option}, ...}).
#define VOSTREL_DEV_MODULE(name, ...)                                                              \
    static const bool VOSTREL_DEV_MODULE_CONCAT(gDevModule_, __LINE__) =                           \
        TDevModuleRegistry::Add(name, __VA_ARGS__)
