/*
 * Launches a service process, waits until it has written its port to a file, then sends it HTTP
 * requests on the loopback address. Start must return true before any request is made, since the
 * URLs are built from FPort, which stays 0 until then. Each request uses a THttpClient of its own,
 * so only the port is shared between calls.
 */
#pragma once

// Runs the dev service for a test: on a free port of its own, in a scratch folder, and stopped
// when the object goes. Control requests go to its /_dev/... endpoints.

#include "platform/http/HttpClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

class TDevServiceProcess {
public:
    // exe: the vostrel-devservice program; extra: more arguments for its modules.
    bool Start(const QString& exe, const QStringList& extra = {}) {
        if (!FDir.isValid())
            return false;
        const QString portFile = FDir.filePath(QStringLiteral("port"));
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(exe, QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                        QStringLiteral("--port-file"), portFile,
                                        QStringLiteral("--data-dir"), FDir.filePath("data")} +
                                extra);
        if (!FProcess.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            QFile file(portFile);
            if (file.open(QIODevice::ReadOnly)) {
                // An empty or unparsable file gives 0, so a file that exists but holds no number
                // yet just means another round.
                FPort = file.readAll().trimmed().toUShort();
                if (FPort != 0)
                    return true;
            }
            // Checked after the file, so a service that exits early ends the wait without using up
            // the 15 seconds.
            if (FProcess.state() != QProcess::Running)
                return false;
            QThread::msleep(20);
        }
        return false;
    }

    ~TDevServiceProcess() {
        FProcess.terminate();
        // The process must be gone before FDir is destroyed, as its data lives in that folder.
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    quint16 Port() const { return FPort; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
    QUrl Url(const QString& pathAndQuery) const {
        // Taken as already percent-encoded: a space in a query must be passed as %20.
        return QUrl::fromEncoded(("http://" + Host() + pathAndQuery).toUtf8());
    }

    THttpResult Get(const QString& pathAndQuery) const {
        THttpClient http;
        http.SetReadTimeout(10000);
        return http.Get(Url(pathAndQuery));
    }
    QJsonDocument GetJson(const QString& path) const {
        // The status is not looked at; a body that is not JSON gives a null document.
        return QJsonDocument::fromJson(Get(path).Body);
    }
    QJsonDocument PostJson(const QString& path, const QByteArray& json) const {
        THttpClient http;
        http.SetReadTimeout(10000);
        return QJsonDocument::fromJson(http.Post(Url(path), json, "application/json").Body);
    }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    quint16 FPort = 0;
};
