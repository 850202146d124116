#include "debugcapture.h"
#include "scriptedproxy.h"
#include "scripthost.h"
#include "servicetest.h"

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korrintest;

namespace
{

constexpr quint16 PORT_WHEN_NONE_IS_GIVEN = 65535;
const QByteArray PROXY_ERROR = "302|network proxy error.";
const QByteArray CONNECTION_ERROR = "301|network connection error.";

QByteArray withScheme(QByteArray url, const QByteArray &scheme)
{
    return url.replace("http:", scheme + ':');
}

/// "number|text": the detail goes on with Qt's own words.
QByteArray numberAndText(const Handle &handle)
{
    return handle.errorNo() + '|' + handle.errorText();
}

QByteArray basic(const QByteArray &credentials)
{
    return "Basic " + credentials.toBase64();
}

/// An address of the loopback network that only this process uses.
QByteArray ownLoopbackAddress()
{
    const int pid = static_cast<int>(getpid());
    return "127." + QByteArray::number(1 + (pid >> 16) % 250) + '.'
        + QByteArray::number((pid >> 8) & 0xff) + '.' + QByteArray::number(pid & 0xff);
}

int listenOnAddress(const QByteArray &address, quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_port = htons(port);
    name.sin_addr.s_addr = inet_addr(address.constData());
    if (bind(fd, reinterpret_cast<const sockaddr *>(&name), sizeof name) == 0 && listen(fd, 4) == 0)
        return fd;
    close(fd);
    return -1;
}

} // namespace

/// The parameter "http_proxy", and what has no effect beside it.
class tst_Proxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void httpIsForwarded_data();
    void httpIsForwarded();
    void postIsForwarded();
    void httpsAsksForATunnel();
    void answerOfTheProxyIsTheAnswer();

    void credentialsOfTheUrlAnswerAChallenge_data();
    void credentialsOfTheUrlAnswerAChallenge();
    void challengeThatClosesTheTunnelIsAnswered_data();
    void challengeThatClosesTheTunnelIsAnswered();
    void userNameCannotInjectAHeader();
    void challengedPostIsSentWhole();
    void credentialsWaitForAChallenge();
    void secondChallengeIsNotAnswered_data();
    void secondChallengeIsNotAnswered();
    void endlessChallengesEndAnUpload_data();
    void endlessChallengesEndAnUpload();
    void challengeWithoutCredentialsFails_data();
    void challengeWithoutCredentialsFails();
    void nextCallAnswersAgain();

    void refusedProxy_data();
    void refusedProxy();
    void tunnelThatIsRefused();
    void onlyUserPasswordHostAndPortOfTheUrlCount();
    void urlWithoutAPortMeansPort65535();
    void malformedUrlFails_data();
    void malformedUrlFails();

    void httpsProxyHasNoEffect_data();
    void httpsProxyHasNoEffect();
    void applicationProxyHasNoEffect();
    void environmentHasNoEffect();
    void removedProxyIsNotUsed();

private:
    void speakNoTls();

    QScopedPointer<DebugCapture> capture;
    QScopedPointer<ScriptedServer> server;
    const OpenLibrary library;
};

void tst_Proxy::init()
{
    capture.reset(new DebugCapture(false));
    server.reset(new ScriptedServer);
}

void tst_Proxy::cleanup()
{
    // Qt's own word on a forward proxy that refuses the same credentials twice.
    const QStringList messages =
        capture->messages().filter(QRegularExpression(QStringLiteral("^(?!QNetworkAccessCache)")));
    capture.reset();
    QCOMPARE(messages.join(QLatin1Char(0x0a)), QString());
}

/// Lets the server answer every connection with bytes that are no TLS handshake.
void tst_Proxy::speakNoTls()
{
    server->setRawHandler([](Connection &connection) {
        connection.readSome();
        connection.send("this is no handshake\r\n");
    });
}

void tst_Proxy::httpIsForwarded_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("update") << QByteArray("update")
                            << QByteArray("/su/search?is=chkud&lang=en&pn=PN&sv=1.0");
    QTest::newRow("remote_access")
        << QByteArray("remote_access") << QByteArray("/ra/search?is=chkra&lang=en&pn=PN&sv=1.0");
}

void tst_Proxy::httpIsForwarded()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, target);
    ScriptedProxy proxy;
    Handle handle(baseParameters(server->url(), mode));
    handle.set("http_proxy", proxy.url());
    QCOMPARE(handle.checkEnable(), 1);
    const HttpRequest request = proxy.requests().at(0);
    QCOMPARE(request.startLine, "GET " + server->url(target) + " HTTP/1.1");
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(server->port()));
    QVERIFY(!request.hasHeader("Proxy-Authorization"));
    // All of it went through the proxy, the post of the cloud log too.
    QCOMPARE(proxy.requests().size(), server->requests().size());
    QCOMPARE(server->requestCount(), mode == "update" ? 2 : 1);
}

void tst_Proxy::postIsForwarded()
{
    ScriptedProxy proxy;
    Handle handle(baseParameters(server->url("/api?x=1"), "update"));
    handle.set("send_data_type", "update_log");
    handle.set("http_proxy", proxy.url());
    QCOMPARE(handle.sendData("abc"), 1);
    const HttpRequest request = proxy.requests().at(0);
    QCOMPARE(request.startLine, "POST " + server->url("/su/upload?x=1") + " HTTP/1.1");
    QVERIFY(!request.hasHeader("Content-Type"));
    QCOMPARE(server->requests().at(0).body, QByteArray("is=udlog&lang=en&pn=PN&data=abc"));
}

void tst_Proxy::httpsAsksForATunnel()
{
    speakNoTls();
    ScriptedProxy proxy;
    Handle handle(baseParameters(withScheme(server->url(), "https"), "remote_access"));
    handle.set("http_proxy", proxy.url());
    QCOMPARE(handle.checkEnable(), 0);
    QCOMPARE(numberAndText(handle), CONNECTION_ERROR);
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(server->port());
    const HttpRequest request = proxy.requests().at(0);
    QCOMPARE(request.startLine, "CONNECT " + authority + " HTTP/1.1");
    QVERIFY(authority.startsWith(request.header("Host")));
    QCOMPARE(request.header("Proxy-Connection").toLower(), QByteArray("keep-alive"));
    QVERIFY(!request.hasHeader("Proxy-Authorization"));
    QVERIFY(server->connectionCount() > 0);
}

void tst_Proxy::answerOfTheProxyIsTheAnswer()
{
    ScriptedProxy proxy;
    const RefusingPort origin;
    Handle handle(baseParameters("http://" + origin.authority(), "remote_access"));
    handle.set("http_proxy", proxy.url());
    QCOMPARE(handle.checkEnable(), 0);
    QCOMPARE(numberAndText(handle), QByteArray("303|network content error.(502 Bad Gateway)"));
}

void tst_Proxy::credentialsOfTheUrlAnswerAChallenge_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QByteArray>("urlUser");
    QTest::addColumn<QByteArray>("urlPassword");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    for (const char *scheme : {"http", "https"}) {
        const auto row = [scheme](const char *name, const char *urlUser, const char *urlPassword,
                                  const char *user, const char *password) {
            QTest::newRow((QByteArray(scheme) + ' ' + name).constData())
                << QByteArray(scheme) << QByteArray(urlUser) << QByteArray(urlPassword)
                << QByteArray(user) << QByteArray(password);
        };
        row("plain", "user", "secret", "user", "secret");
        row("percent-encoded", "u%40er", "p%3Aw%2F%25%20%23", "u@er", "p:w/% #");
        row("no password", "user", "", "user", "");
    }
}

void tst_Proxy::credentialsOfTheUrlAnswerAChallenge()
{
    QFETCH(QByteArray, scheme);
    QFETCH(QByteArray, urlUser);
    QFETCH(QByteArray, urlPassword);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    if (scheme == "https")
        speakNoTls();
    ScriptedProxy proxy;
    proxy.requireCredentials(user, password);
    Handle handle(baseParameters(withScheme(server->url(), scheme), "remote_access"));
    handle.set("http_proxy", proxy.url(urlUser, urlPassword));
    // Behind the tunnel the handshake fails.
    QCOMPARE(handle.checkEnable(), scheme == "http" ? 1 : 0);
    QCOMPARE(handle.errorNo(), QByteArray(scheme == "http" ? "0" : "301"));
    QCOMPARE(proxy.challengeCount(), 1);
    QVERIFY(!proxy.requests().at(0).hasHeader("Proxy-Authorization"));
    QCOMPARE(proxy.requests().at(1).header("Proxy-Authorization"), basic(user + ':' + password));
    QVERIFY(server->connectionCount() > 0);
    // The credentials are the proxy's only.
    for (const HttpRequest &request : server->requests())
        QVERIFY(!request.hasHeader("Authorization"));
}

void tst_Proxy::challengeThatClosesTheTunnelIsAnswered_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("unannounced") << QByteArray("HTTP/1.1") << QByteArray();
    QTest::newRow("against its word")
        << QByteArray("HTTP/1.1") << QByteArray("Proxy-Connection: keep-alive\r\n");
    QTest::newRow("announced") << QByteArray("HTTP/1.1") << QByteArray("Connection: close\r\n");
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0") << QByteArray();
}

void tst_Proxy::challengeThatClosesTheTunnelIsAnswered()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, header);
    const QByteArray challenge = version
        + " 407 Challenge\r\nProxy-Authenticate: Basic realm=\"test\"\r\n" + header
        + "Content-Length: 0\r\n\r\n";
    ScriptedServer proxy;
    proxy.setHandler([&challenge](Connection &connection, const HttpRequest &request) {
        connection.send(request.hasHeader("Proxy-Authorization") ? answer(404, "No", "", "")
                                                                 : challenge);
    });
    Handle handle(baseParameters("https://origin.invalid/", "remote_access"));
    handle.set("http_proxy", "http://user:secret@127.0.0.1:" + QByteArray::number(proxy.port()));
    QCOMPARE(handle.checkEnable(), 0);
    QCOMPARE(numberAndText(handle), CONNECTION_ERROR);
    QCOMPARE(proxy.requestCount(), 2);
    QCOMPARE(proxy.requests().at(1).header("Proxy-Authorization"), basic("user:secret"));
}

void tst_Proxy::userNameCannotInjectAHeader()
{
    ScriptedServer proxy;
    proxy.setHandler([](Connection &connection, const HttpRequest &request) {
        connection.send(request.hasHeader("Proxy-Authorization")
                            ? xmlAnswer("chkra")
                            : answer(407, "Challenge", "text/plain", "who?",
                                     {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\""}));
    });
    Handle handle(baseParameters("http://origin.invalid/", "remote_access"));
    handle.set("http_proxy",
               "http://us%0D%0AX-Injected%3A%20yes:secret@127.0.0.1:"
                   + QByteArray::number(proxy.port()));
    QCOMPARE(handle.checkEnable(), 1);
    const HttpRequest request = proxy.requests().at(1);
    QVERIFY(!request.hasHeader("X-Injected"));
    QVERIFY(request.header("Proxy-Authorization").contains("username=\"us  X-Injected: yes\""));
}

void tst_Proxy::challengedPostIsSentWhole()
{
    ScriptedProxy proxy;
    proxy.requireCredentials("user", "secret");
    QByteArray body;
    for (int i = 0; i < 300000; ++i)
        body += static_cast<char>(i * 7 % 251);
    Handle handle(baseParameters(server->url(), "s3_upload"));
    handle.set("http_proxy", proxy.url("user", "secret"));
    QCOMPARE(handle.sendData(body), 1);
    QCOMPARE(proxy.challengeCount(), 1);
    QCOMPARE(server->requestCount(), 1);
    QVERIFY(server->requests().at(0).body == body);
}

void tst_Proxy::credentialsWaitForAChallenge()
{
    ScriptedProxy proxy;
    Handle handle(baseParameters(server->url(), "remote_access"));
    handle.set("http_proxy", proxy.url("user", "secret"));
    QCOMPARE(handle.checkEnable(), 1);
    QCOMPARE(proxy.requests().size(), 1);
    QVERIFY(!proxy.requests().at(0).hasHeader("Proxy-Authorization"));
}

void tst_Proxy::secondChallengeIsNotAnswered_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<int>("challenges");
    for (const char *scheme : {"http", "https"}) {
        QTest::newRow((QByteArray(scheme) + " twice").constData()) << QByteArray(scheme) << 2;
        QTest::newRow((QByteArray(scheme) + " for ever").constData()) << QByteArray(scheme) << -1;
    }
}

void tst_Proxy::secondChallengeIsNotAnswered()
{
    QFETCH(QByteArray, scheme);
    QFETCH(int, challenges);
    ScriptedProxy proxy;
    proxy.setChallenges(challenges);
    Handle handle(baseParameters(withScheme(server->url(), scheme), "remote_access"));
    handle.set("http_proxy", proxy.url("user", "secret"));
    QCOMPARE(handle.checkEnable(), 0);
    QCOMPARE(numberAndText(handle), PROXY_ERROR);
    QVERIFY(handle.errorDetail().startsWith("network proxy error. (QNetworkReply: 105 "));
    QCOMPARE(proxy.challengeCount(), 2);
    QCOMPARE(proxy.requests().at(1).header("Proxy-Authorization"), basic("user:secret"));
    QCOMPARE(server->connectionCount(), 0);
}

void tst_Proxy::endlessChallengesEndAnUpload_data()
{
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("error");
    const QByteArray content = "303|network content error.( )";
    QTest::newRow("proxy") << true << 1 << PROXY_ERROR;
    QTest::newRow("proxy, large body") << true << 300000 << PROXY_ERROR;
    QTest::newRow("server") << false << 1 << content;
    QTest::newRow("server, large body") << false << 300000 << content;
}

void tst_Proxy::endlessChallengesEndAnUpload()
{
    QFETCH(bool, proxy);
    QFETCH(int, size);
    QFETCH(QByteArray, error);
    const QByteArray challenge = proxy
        ? answer(407, "Again", "text/plain", "no", {"Proxy-Authenticate: NTLM"})
        : answer(401, "Again", "text/plain", "no", {"WWW-Authenticate: NTLM"});
    server->setHandler([challenge](Connection &connection, const HttpRequest &) {
        connection.send(challenge);
        connection.keepAlive = true;
    });
    const QByteArray url = server->url().replace("//", "//user:password@");
    Handle handle(baseParameters(proxy ? QByteArray("http://cloud.invalid/") : url, "s3_upload"));
    if (proxy)
        handle.set("http_proxy", url);
    QCOMPARE(handle.sendData(QByteArray(size, 'x')), 0);
    QCOMPARE(numberAndText(handle), error);
}

void tst_Proxy::challengeWithoutCredentialsFails_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::newRow("http") << QByteArray("http");
    QTest::newRow("https") << QByteArray("https");
}

void tst_Proxy::challengeWithoutCredentialsFails()
{
    QFETCH(QByteArray, scheme);
    ScriptedProxy proxy;
    proxy.requireCredentials("user", "secret");
    Handle handle(baseParameters(withScheme(server->url(), scheme), "remote_access"));
    handle.set("http_proxy", proxy.url());
    QCOMPARE(handle.checkEnable(), 0);
    QCOMPARE(numberAndText(handle), PROXY_ERROR);
    QCOMPARE(server->connectionCount(), 0);
}

void tst_Proxy::nextCallAnswersAgain()
{
    ScriptedProxy proxy;
    proxy.requireCredentials("user", "secret");
    Handle handle(baseParameters(server->url(), "remote_access"));
    handle.set("http_proxy", proxy.url("user", "secret"));
    QCOMPARE(handle.checkEnable(), 1);
    QCOMPARE(handle.checkEnable(), 1);
    QCOMPARE(server->requestCount(), 2);
}

void tst_Proxy::refusedProxy_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("http") << QByteArray("http") << QByteArray("1 Connection refused");
    QTest::newRow("https") << QByteArray("https") << QByteArray("99 Proxy connection refused");
}

void tst_Proxy::refusedProxy()
{
    QFETCH(QByteArray, scheme);
    QFETCH(QByteArray, message);
    Handle handle(baseParameters(withScheme(server->url(), scheme), "remote_access"));
    const RefusingPort proxy;
    handle.set("http_proxy", "http://" + proxy.authority());
    QCOMPARE(handle.checkEnable(), 0);
    // Qt counts it among the connection errors.
    QCOMPARE(errorOf(handle),
             CONNECTION_ERROR + "|network connection error. (QNetworkReply: " + message + ')');
    QCOMPARE(server->connectionCount(), 0);
}

void tst_Proxy::tunnelThatIsRefused()
{
    ScriptedProxy proxy;
    const RefusingPort origin;
    Handle handle(baseParameters("https://" + origin.authority(), "remote_access"));
    handle.set("http_proxy", proxy.url());
    QCOMPARE(handle.checkEnable(), 0);
    QCOMPARE(proxy.requests().at(0).method, QByteArray("CONNECT"));
    QCOMPARE(numberAndText(handle), CONNECTION_ERROR);
}

void tst_Proxy::onlyUserPasswordHostAndPortOfTheUrlCount()
{
    ScriptedProxy proxy;
    Handle handle(baseParameters(server->url(), "remote_access"));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(proxy.port());
    int count = 0;
    for (const QByteArray &url : {"http://" + authority, "https://" + authority + "/path?x=1#f",
                                  "socks5://" + authority, "//" + authority}) {
        handle.set("http_proxy", url);
        QCOMPARE(handle.checkEnable(), 1);
        QCOMPARE(proxy.requests().size(), ++count);
    }
}

void tst_Proxy::urlWithoutAPortMeansPort65535()
{
    const QByteArray address = ownLoopbackAddress();
    const int listener = listenOnAddress(address, PORT_WHEN_NONE_IS_GIVEN);
    QVERIFY(listener >= 0);
    QByteArray received;
    std::thread proxy([listener, &received] {
        RawSocket connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        received = connection.readSome();
        connection.send(xmlAnswer("chkra"));
        connection.close();
    });
    Handle handle(baseParameters(server->url(), "remote_access"));
    handle.set("http_proxy", "http://" + address);
    const int result = handle.checkEnable();
    ::shutdown(listener, SHUT_RDWR); // wakes the proxy if nobody came
    proxy.join();
    ::close(listener);
    QCOMPARE(result, 1);
    QVERIFY2(received.startsWith("GET " + server->url("/ra/search?")), received.constData());
}

void tst_Proxy::malformedUrlFails_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("word") << QByteArray("nonsense");
    QTest::newRow("unclosed bracket") << QByteArray("http://[::1");
    QTest::newRow("bad port") << QByteArray("http://127.0.0.1:99999");
    QTest::newRow("no scheme") << QByteArray("127.0.0.1:8080");
    QTest::newRow("only a port") << QByteArray("http://:8080");
}

void tst_Proxy::malformedUrlFails()
{
    QFETCH(QByteArray, url);
    for (const char *scheme : {"http", "https"}) {
        Handle handle(baseParameters(withScheme(server->url(), scheme), "remote_access"));
        handle.set("http_proxy", url);
        QCOMPARE(handle.checkEnable(), 0);
        QCOMPARE(numberAndText(handle), CONNECTION_ERROR);
    }
    QCOMPARE(server->connectionCount(), 0);
}

void tst_Proxy::httpsProxyHasNoEffect_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::newRow("http") << QByteArray("http");
    QTest::newRow("https") << QByteArray("https");
}

void tst_Proxy::httpsProxyHasNoEffect()
{
    QFETCH(QByteArray, scheme);
    if (scheme == "https")
        speakNoTls();
    ScriptedProxy proxy;
    Handle handle(baseParameters(withScheme(server->url(), scheme), "remote_access"));
    handle.set("https_proxy", proxy.url());
    QCOMPARE(handle.checkEnable(), scheme == "http" ? 1 : 0);
    QCOMPARE(proxy.requests().size(), 0);
    QVERIFY(server->connectionCount() > 0);
}

void tst_Proxy::applicationProxyHasNoEffect()
{
    ScriptedProxy proxy;
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    Handle handle(baseParameters(server->url(), "remote_access"));
    const int result = handle.checkEnable();
    QNetworkProxy::setApplicationProxy(previous);
    QCOMPARE(result, 1);
    QCOMPARE(proxy.requests().size(), 0);
    QCOMPARE(server->requestCount(), 1);
}

void tst_Proxy::environmentHasNoEffect()
{
    ScriptedProxy proxy;
    QHash<QString, QString> environment;
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.insert(QLatin1String(name), QString::fromLatin1(proxy.url()));
    environment.insert(QStringLiteral("no_proxy"), QString());
    ScriptHost host(QString(), environment);
    host.call("open");
    QCOMPARE(host.call("create a").result, 1);
    for (const auto &parameter : baseParameters(server->url(), "remote_access"))
        host.set("a", parameter.first, parameter.second);
    QCOMPARE(host.call("check a").result, 1);
    QCOMPARE(proxy.requests().size(), 0);
    QCOMPARE(server->requestCount(), 1);
}

void tst_Proxy::removedProxyIsNotUsed()
{
    ScriptedProxy proxy;
    Handle handle(baseParameters(server->url(), "remote_access"));
    handle.set("http_proxy", proxy.url());
    QCOMPARE(handle.checkEnable(), 1);
    handle.set("http_proxy", "");
    QCOMPARE(handle.checkEnable(), 1);
    QCOMPARE(proxy.requests().size(), 1);
    QCOMPARE(server->requestCount(), 2);
}

QTEST_GUILESS_MAIN(tst_Proxy)
#include "tst_proxy.moc"
