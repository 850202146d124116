#include "debugcapture.h"
#include "documentblocks.h"
#include "errortable.h"
#include "failingallocator.h"
#include "keys.h"
#include "korrinhost.h"
#include "scriptedproxy.h"
#include "scriptedserver.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace korrintest;

namespace
{

// More allocations than any call makes.
constexpr int MAX_POSITION = 5000;

/// No call that fails leaves these: success, and the groups.
const QList<int> WITHOUT_EXAMPLE = {KORRIN_ERROR_NONE, KORRIN_ERROR_CLIENT_APPLICATION,
                                    KORRIN_ERROR_SERVER, KORRIN_ERROR_NETWORK, KORRIN_ERROR_SYSTEM};

/// A call that fails, as the manual tells it, and what it left.
struct Example {
    QByteArray call;
    QByteArray text;
    QByteArray detail;
    QByteArray message; ///< instead of text and detail, where these are not stored
};

QByteArray cell(QByteArray value)
{
    return value.isEmpty() ? QByteArray() : '`' + value.replace("\n", "\\n") + "` ";
}

QByteArray row(const QByteArray &name, const QByteArray &value)
{
    return "| " + name + " | " + value + (value.endsWith(' ') || value.isEmpty() ? "|\n" : " |\n");
}

/// What differs from run to run, as the manual shows it.
QByteArray withoutTheMoment(const QByteArray &bytes)
{
    const QList<QPair<QString, QString>> replacements = {
        {QStringLiteral("127\\.0\\.0\\.1:\\d+"), QStringLiteral("127.0.0.1:8080")},
        {QStringLiteral("\\(session time\\) \\d+"), QStringLiteral("(session time) 12")},
    };
    return korrintest::withoutTheMoment(bytes, replacements);
}

/// An answer to whatever is asked, the cloud log's posts included.
void answerFine(Connection &connection, const HttpRequest &request)
{
    const QByteArray is = requestedIs(request);
    connection.send(xmlAnswer(is, "1", "0",
                              is == "cloudlog" ? "Recorded." : "Version 2.0 is ready.",
                              is == "chkud" ? "<new_soft_ver>2.0</new_soft_ver>" : ""));
}

ScriptedServer::Handler always(const QByteArray &bytes)
{
    return [bytes](Connection &connection, const HttpRequest &) { connection.send(bytes); };
}

} // namespace

/// The recorded parts of the manual: tables of the tool, and what calls leave behind.
class tst_Manual : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void errors_data();
    void errors();
    void parameters();
    void results();
    void trace();
    void record();
    void everyRecordedPartIsCompared();

private:
    Example failing(int number);
    Example checkFailing(const QByteArray &call);
    Example answeredWith(const QByteArray &answer, const QByteArray &call);
    Example outOfMemory();
    Example refused(const QByteArray &call, const std::function<void()> &makeCall);
    QByteArray traceOfCheck(int expectedResult);
    Example leftBy(const Handle &handle, const QByteArray &call) const;
    void compare(DocumentBlocks &document, const QByteArray &name, const QByteArray &seen);

    ScriptedServer server;
    QTemporaryDir directory;
    const OpenLibrary library;
    QScopedPointer<Handle> handle;
    DocumentBlocks errorPage{QStringLiteral("errors.md")};
    DocumentBlocks parameterPage{QStringLiteral("parameters.md")};
    DocumentBlocks debuggingPage{QStringLiteral("debugging.md")};
    DocumentBlocks logPage{QStringLiteral("cloud-log.md")};
    QList<QByteArray> compared;
};

void tst_Manual::init()
{
    server.setHandler(answerFine);
    handle.reset(); // first: a new handle may get the address of one that closing has disposed of
    handle.reset(new Handle({{"server_url", server.url()},
                             {"mode", "update"},
                             {"product_no", "KX-100"},
                             {"soft_ver", "1.0"},
                             {"language_code", "en"},
                             {"recv_timeout", "10"},
                             {"cloud_log_file_max_size", "0"}}));
}

void tst_Manual::compare(DocumentBlocks &document, const QByteArray &name, const QByteArray &seen)
{
    const QByteArray difference = document.compare(name, withoutTheMoment(seen));
    compared << name;
    QVERIFY2(difference.isEmpty(), difference.constData());
}

Example tst_Manual::leftBy(const Handle &other, const QByteArray &call) const
{
    return {call, other.errorText(), other.errorDetail(), {}};
}

/// An example of a check that fails with the handle's parameters.
Example tst_Manual::checkFailing(const QByteArray &call)
{
    return handle->checkEnable() == 0 ? leftBy(*handle, call) : Example();
}

Example tst_Manual::answeredWith(const QByteArray &answer, const QByteArray &call)
{
    server.setHandler(always(answer));
    return checkFailing("`korrinCheckEnable`, the answer being " + call);
}

/// An example of a call that is refused with a message only.
Example tst_Manual::refused(const QByteArray &call, const std::function<void()> &makeCall)
{
    const DebugCapture capture;
    makeCall();
    const QStringList quoted = capture.messages().filter(QRegularExpression(QStringLiteral("^\"")));
    return {call, {}, {}, quoted.value(0).toUtf8().trimmed()};
}

Example tst_Manual::outOfMemory()
{
    for (int position = 1; position < MAX_POSITION; ++position) {
        FailingAllocator memory(position, FailingAllocator::Once);
        try {
            handle->checkEnable();
        } catch (const std::bad_alloc &) {
            // left the call before its work began
        }
        memory.stop();
        if (handle->errorDetail().contains(" at HttpTask "))
            return leftBy(*handle,
                          "`korrinCheckEnable` when memory ends as the exchange is set up");
    }
    return {};
}

Example tst_Manual::failing(int number)
{
    switch (number) {
    case KORRIN_ERROR_NOT_OPENED:
        return refused("`korrinCheckEnable` after `korrinClose`", [this] {
            korrinClose();
            handle->checkEnable();
            korrinOpen();
        });
    case KORRIN_ERROR_INVALID_HANDLE:
        return refused("`korrinCheckEnable` with null", [] { korrinCheckEnable(nullptr); });
    case KORRIN_ERROR_PARAMETER_NOT_SET:
        handle->set("product_no", "");
        return checkFailing("`korrinCheckEnable` without \"product_no\"");
    case KORRIN_ERROR_INVALID_PARAMETER_KEY:
        handle->set("produkt_no", "KX-100");
        return leftBy(*handle, "`korrinSetParameter` with the key \"produkt_no\"");
    case KORRIN_ERROR_INVALID_PARAMETER_VALUE:
        handle->set("mode", "Update");
        return checkFailing("`korrinCheckEnable` with the mode \"Update\"");
    case KORRIN_ERROR_XML_PARSE_FAILED:
        return answeredWith(answer(200, "OK", "text/html", "<p>Please log in<br></p>"),
                            "a hotel's login page");
    case KORRIN_ERROR_ILLEGAL_RESPONSE:
        return answeredWith(
            answer(200, "OK", "text/xml", "<r>\n <is>chkud</is>\n <status>1</status>\n</r>"),
            "an indented document");
    case KORRIN_ERROR_STATUS:
        return answeredWith(xmlAnswer("chkud", "0", "10", "Unknown product: KX-100"), "a refusal");
    case KORRIN_ERROR_CONNECTION: {
        const RefusingPort port;
        handle->set("server_url", "http://" + port.authority() + '/');
        return checkFailing("`korrinCheckEnable`, nobody listening there");
    }
    case KORRIN_ERROR_PROXY: {
        ScriptedProxy proxy;
        proxy.requireCredentials("device", "secret");
        handle->set("http_proxy", proxy.url("device", "wrong"));
        return checkFailing("`korrinCheckEnable` with a wrong password in \"http_proxy\"");
    }
    case KORRIN_ERROR_CONTENT:
        return answeredWith(answer(404, "Not Found", "text/html", "no such page"),
                            "one with status 404");
    case KORRIN_ERROR_PROTOCOL:
        handle->set("server_url", "cloud.example.com");
        return checkFailing("`korrinCheckEnable` with the \"server_url\" \"cloud.example.com\"");
    case KORRIN_ERROR_TIMEOUT:
        server.setHandler([](Connection &connection, const HttpRequest &) { connection.stall(); });
        handle->set("mode", "remote_access");
        handle->set("recv_timeout", "1");
        return checkFailing("`korrinCheckEnable` with \"recv_timeout\" 1, no answer coming");
    case KORRIN_ERROR_OUT_OF_MEMORY:
        return outOfMemory();
    case KORRIN_ERROR_FILE_OPEN_FAILED:
        handle->sendFile("/nowhere/update.log");
        return leftBy(*handle, "`korrinSendFile` of a file that does not exist");
    case KORRIN_ERROR_FILE_WRITE_FAILED:
        server.setHandler(always(answer(200, "OK", "application/zip", QByteArray(1000, 'z'))));
        handle->recvFile("/dev/full");
        return leftBy(*handle, "`korrinRecvFile` to a full disk");
    case KORRIN_ERROR_NULL_POINTER: {
        int size = 0;
        korrinRecvData(handle->get(), nullptr, &size);
        return leftBy(*handle, "`korrinRecvData` with null for the data");
    }
    default:
        return {};
    }
}

void tst_Manual::errors_data()
{
    QTest::addColumn<int>("number");
    for (const ErrorDescription &error : allErrors())
        QTest::newRow(QByteArray::number(error.number).constData()) << error.number;
}

void tst_Manual::errors()
{
    QFETCH(int, number);
    const ErrorDescription &error = *findError(number);
    QByteArray seen = "| | |\n|---|---|\n" + row("Text", cell(error.text))
        + row("Cause", error.cause) + row("Remedy", error.remedy);
    const Example example = failing(number);
    if (!example.call.isEmpty())
        seen += row("Example", example.call);
    if (!example.message.isEmpty()) {
        seen += row("Its message", cell(example.message));
    } else if (!example.call.isEmpty()) {
        QCOMPARE(handle->errorNo(), QByteArray::number(number));
        seen += row("Its text", cell(example.text)) + row("Its detail", cell(example.detail));
    } else {
        QVERIFY2(WITHOUT_EXAMPLE.contains(number), "the call did not fail");
    }
    compare(errorPage, QTest::currentDataTag(), seen);
}

void tst_Manual::parameters()
{
    const QMap<QByteArray, QByteArray> examples = {
        {"server_url", "https://cloud.example.com/"},
        {"mode", "update"},
        {"product_no", "KX-100"},
        {"soft_ver", "1.0"},
        {"language_code", "en"},
        {"recv_timeout", "60"},
        {"http_proxy", "http://device:secret@192.0.2.1:3128"},
        {"https_proxy", "http://192.0.2.1:3128"},
        {"product_name", "Kitchen scales"},
        {"send_data_type", "update_log"},
        {"result", "1"},
        {"download_file_path", "kx-100-2.0.bin"},
        {"cloud_log_file_save_dir", "/var/lib/device"},
        {"cloud_log_file_max_size", "100000"},
        {"aws_access_key", "AKIDEXAMPLE"},
        {"aws_secret_access_key", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
    };
    QByteArray seen = "| Key | Unit | Default | Example | Meaning |\n|---|---|---|---|---|\n";
    for (const Key &key : allKeys()) {
        if (!key.settable)
            continue;
        const QByteArray name = key.name;
        const QByteArray example = examples.value(name);
        QVERIFY2(handle->set(name, example) == 1, name);
        QCOMPARE(handle->get(name), example);
        QVERIFY2(!example.isEmpty(), name);
        seen += "| [`" + name + "`](#" + name + ") | " + key.unit + " | " + key.defaultValue
            + " | `" + example + "` | " + key.meaning + " |\n";
    }
    seen.replace("|  |", "| |").replace("|  |", "| |");
    compare(parameterPage, "set by the host", seen);
}

void tst_Manual::results()
{
    const Handle fresh;
    QCOMPARE(handle->checkEnable(), 1);
    QByteArray seen = "| Key | On a new handle | After a check that was granted | Meaning |\n"
                      "|---|---|---|---|\n";
    for (const Key &key : allKeys()) {
        if (key.settable) {
            QCOMPARE(handle->set(key.name, "x"), 1);
            continue;
        }
        const QByteArray name = key.name;
        QCOMPARE(handle->set(name, "x"), 0);
        init();
        QCOMPARE(handle->checkEnable(), 1);
        seen += "| `" + name + "` | " + cell(fresh.get(name)) + "| " + cell(handle->get(name))
            + "| " + key.meaning + " |\n";
    }
    compare(parameterPage, "set by the library", seen);
}

/// The messages of a call but for progress, whose number and moment differ from run to run.
QByteArray tst_Manual::traceOfCheck(int expectedResult)
{
    const DebugCapture capture;
    if (handle->checkEnable() != expectedResult)
        return "the check went another way";
    QByteArray seen = "```text\n";
    for (const QString &message : capture.messages()) {
        if (!message.contains(QLatin1String("ing...) ")))
            seen += message.toUtf8().trimmed() + '\n';
    }
    return seen + "```\n";
}

void tst_Manual::trace()
{
    compare(debuggingPage, "trace", traceOfCheck(1));

    const RefusingPort port;
    handle->set("server_url", "http://" + port.authority() + '/');
    handle->set("mode", "remote_access");
    compare(debuggingPage, "failure", traceOfCheck(0));
}

void tst_Manual::record()
{
    const RefusingPort port;
    handle->set("server_url", "http://" + port.authority() + '/');
    handle->set("cloud_log_file_max_size", "100000");
    handle->set("cloud_log_file_save_dir", directory.path().toLocal8Bit());
    handle->set("http_proxy", "");
    QCOMPARE(handle->checkEnable(), 0);
    QFile file(directory.filePath(QStringLiteral("cloudlog.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray line = file.readAll();
    compare(logPage, "line", "```text\n" + line + "```\n");

    QByteArray items = "| Item | Value |\n|---|---|\n";
    for (const QByteArray &item : line.trimmed().split('&')) {
        const auto equals = item.indexOf('=');
        items += "| `" + item.left(equals) + "` | `"
            + QByteArray::fromPercentEncoding(withoutTheMoment(item).mid(equals + 1)) + "` |\n";
    }
    compare(logPage, "items", items);
}

void tst_Manual::everyRecordedPartIsCompared()
{
    QList<QByteArray> names =
        errorPage.names() + parameterPage.names() + debuggingPage.names() + logPage.names();
    std::sort(names.begin(), names.end());
    std::sort(compared.begin(), compared.end());
    QCOMPARE(names, compared);
}

QTEST_GUILESS_MAIN(tst_Manual)
#include "tst_manual.moc"
