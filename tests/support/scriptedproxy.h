#ifndef KORRIN_TESTS_SCRIPTEDPROXY_H
#define KORRIN_TESTS_SCRIPTEDPROXY_H

#include "scriptedserver.h"

#include <atomic>

namespace korrintest
{

/// A forward proxy and CONNECT tunnel on 127.0.0.1, with or without Basic authentication. Whatever
/// host a request names, it goes to the named port of 127.0.0.1.
class ScriptedProxy
{
public:
    ScriptedProxy();

    quint16 port() const { return server.port(); }
    /// "http://user:password@127.0.0.1:port", without credentials when @p user is empty.
    QByteArray url(const QByteArray &user = {}, const QByteArray &password = {}) const;

    /// From now on only these credentials are let through.
    void requireCredentials(const QByteArray &user, const QByteArray &password);
    /// Refuses the first @p count requests with 407 even if their credentials are right; -1: all.
    void setChallenges(int count);
    /// From now on answers what it would let through with this status.
    void setRefusal(int status) { refusal = status; }

    int challengeCount() const { return challenged; }
    QList<HttpRequest> requests() const { return server.requests(); }

private:
    bool isLetThrough(const HttpRequest &request);
    void handle(Connection &connection, const HttpRequest &request);
    void forward(Connection &connection, const HttpRequest &request);
    void tunnel(Connection &connection, const HttpRequest &request);

    QByteArray expectedAuthorization; ///< set before the first request
    std::atomic<int> challengesLeft{0};
    std::atomic<int> challenged{0};
    std::atomic<int> refusal{0}; ///< 0: none
    ScriptedServer server;
};

} // namespace korrintest

#endif
