#include "simulator.h"
#include "toolrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace korrintest;

namespace
{

const QString BIG_FILE = QStringLiteral("download_file_path=kx-100-2.0.bin");

QStringList words(const QString &text)
{
    return text.split(QLatin1Char(' '));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/// The command-line tool as a user runs it, against a local cloud.
class tst_Tool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void checkTellsWhatIsOffered();
    void checkIfNew_data();
    void checkIfNew();
    void sendReportsAResult();
    void sendTakesTextAndStandardInput_data();
    void sendTakesTextAndStandardInput();
    void sendFileUploadsAnObject();
    void recvWritesNothingButTheData();
    void recvFileReplacesTheFile();
    void recvWithCheckNamesTheOfferedVersion();
    void versionParamsAndErrors();

    void exitStatus_data();
    void exitStatus();
    void wrongUsage_data();
    void wrongUsage();
    void nothingIsSentAfterWrongUsage();
    void jsonIsOneObject_data();
    void jsonIsOneObject();
    void outcomeOfAFailureNamesTheRemedy();
    void quietPrintsNothingOnSuccess();

    void configFile();
    void commandLineWins();
    void configFileErrors_data();
    void configFileErrors();
    void valuesFromFiles();
    void latin1();

    void traceHasTimeStamps();
    void secretsAreMasked_data();
    void secretsAreMasked();
    void secretsInWrongUsageAreMasked_data();
    void secretsInWrongUsageAreMasked();
    void longTextsAreTraced_data();
    void longTextsAreTraced();
    void nothingSteersTheTerminal();
    void progressOnATerminal_data();
    void progressOnATerminal();
    void noProgressElsewhere();

    void signalEndsItAtOnce_data();
    void signalEndsItAtOnce();
    void nothingGoesOnAfterASignal();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void failedDownloadLeavesTheOldFile_data();
    void failedDownloadLeavesTheOldFile();
    void fileThatCannotBeReplaced();
    void modeOfTheOldFileIsKept();
    void linkIsFollowed();

    void completion_data();
    void completion();
    void manualsNameEveryOption_data();
    void manualsNameEveryOption();

private:
    ToolResult run(const QString &arguments) { return runTool(words(arguments), work->path()); }
    QString path(const QString &name) const { return work->filePath(name); }
    void write(const QString &name, const QByteArray &bytes);
    QJsonObject newestExchange(const QByteArray &query);

    Simulator simulator;
    std::unique_ptr<QTemporaryDir> work;
};

void tst_Tool::initTestCase()
{
    QVERIFY(simulator.start());
}

void tst_Tool::init()
{
    simulator.clearFaults();
    simulator.api("DELETE", "exchanges", QByteArray());
    work = std::make_unique<QTemporaryDir>();
    write(QStringLiteral("device.conf"),
          "server_url = " + simulator.url()
              + "\nmode = update\nproduct_no = KX-100\nsoft_ver = 1.0\nlanguage_code = en\n");
}

void tst_Tool::write(const QString &name, const QByteArray &bytes)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QJsonObject tst_Tool::newestExchange(const QByteArray &query)
{
    const QJsonArray found =
        simulator.api("exchanges?limit=1&" + query).value(QLatin1String("exchanges")).toArray();
    const int id = found.isEmpty() ? 0 : found.at(0).toObject().value(QLatin1String("id")).toInt();
    return simulator.api("exchanges/" + QByteArray::number(id));
}

void tst_Tool::checkTellsWhatIsOffered()
{
    const ToolResult result = run(QStringLiteral("check --config device.conf"));
    QCOMPARE(result.exitStatus, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY2(result.out.startsWith("check: granted\n"), result.out.constData());
    QVERIFY(result.out.contains("new_soft_ver  2.0\n"));
    QVERIFY(result.out.contains("message       Version 2.0 is ready.\n"));
}

void tst_Tool::checkIfNew_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("newer") << "1.9" << 0;
    QTest::newRow("the same") << "2.0" << 3;
    QTest::newRow("older") << "2.1" << 3;
    QTest::newRow("numbers, not letters") << "10.0" << 3;
}

void tst_Tool::checkIfNew()
{
    QFETCH(QString, installed);
    QFETCH(int, exitStatus);
    const QString check = QStringLiteral("check --config device.conf -p soft_ver=") + installed;
    QCOMPARE(run(check + QStringLiteral(" --if-new")).exitStatus, exitStatus);
    QCOMPARE(run(check).exitStatus, 0);
}

void tst_Tool::sendReportsAResult()
{
    const ToolResult result =
        run(QStringLiteral("send --config device.conf -p send_data_type=result -p result=1"));
    QCOMPARE(result.exitStatus, 0);
    const QJsonObject report =
        simulator.api("reports").value(QLatin1String("reports")).toArray().at(0).toObject();
    QCOMPARE(report.value(QLatin1String("kind")).toString(), QStringLiteral("result"));
    QCOMPARE(report.value(QLatin1String("result")).toString(), QStringLiteral("1"));
}

void tst_Tool::sendTakesTextAndStandardInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QStringList{QStringLiteral("two words")} << QByteArray()
                          << "two words";
    QTest::newRow("standard input")
        << QStringList{QStringLiteral("-")} << QByteArray("from a pipe") << "from a pipe";
    QTest::newRow("standard input in UTF-8")
        << QStringList{QStringLiteral("-")} << QByteArray("Ger\xc3\xa4t")
        << QString::fromUtf8("Ger\xc3\xa4t");
    QTest::newRow("standard input in Latin-1")
        << QStringList{QStringLiteral("-")} << QByteArray("Ger\xe4t")
        << QString::fromUtf8("Ger\xc3\xa4t");
    QTest::newRow("text that looks like an option")
        << QStringList{QStringLiteral("--"), QStringLiteral("--json")} << QByteArray() << "--json";
    QTest::newRow("nothing") << QStringList() << QByteArray() << "";
}

void tst_Tool::sendTakesTextAndStandardInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, text);
    const ToolResult result = runTool(
        words(QStringLiteral("send --config device.conf -p send_data_type=update_log")) + arguments,
        work->path(), input);
    QVERIFY2(result.exitStatus == 0, result.err.constData());
    const QJsonArray reports = simulator.api("reports").value(QLatin1String("reports")).toArray();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).toObject().value(QLatin1String("text")).toString(), text);
}

void tst_Tool::sendFileUploadsAnObject()
{
    write(QStringLiteral("log.zip"), "PK\3\4 and so on");
    write(QStringLiteral("secret"), "korrin/sim+secret\n");
    const ToolResult result =
        run(QStringLiteral("send-file log.zip -p mode=s3_upload -p product_no=1"
                           " -p aws_access_key=KORRINSIMACCESSKEY"
                           " -p aws_secret_access_key=@secret"
                           " -p server_url=")
            + QString::fromLatin1(simulator.url()) + QStringLiteral("kx-logs/"));
    QVERIFY2(result.exitStatus == 0, result.err.constData());
    const QJsonArray objects = simulator.api("objects").value(QLatin1String("objects")).toArray();
    QCOMPARE(objects.at(0).toObject().value(QLatin1String("key")).toString(),
             QStringLiteral("log.zip"));
}

void tst_Tool::recvWritesNothingButTheData()
{
    const ToolResult result = run(
        QStringLiteral("recv --config device.conf -p download_file_path=kx-100-1.0.bin --json"));
    QCOMPARE(result.exitStatus, 0);
    QCOMPARE(result.out.size(), 4096);
    const QJsonObject outcome = QJsonDocument::fromJson(result.err).object();
    QCOMPARE(outcome.value(QLatin1String("bytes")).toInt(), 4096);
}

void tst_Tool::recvFileReplacesTheFile()
{
    write(QStringLiteral("update.bin"), "old");
    const QString receive =
        QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE;
    const ToolResult result = run(receive);
    QCOMPARE(result.exitStatus, 0);
    const QByteArray bytes = contents(path(QStringLiteral("update.bin")));
    QCOMPARE(bytes.size(), 1048576);
    const QByteArray sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    QVERIFY(result.out.contains(sha256));
    QCOMPARE(run(receive + QStringLiteral(" --sha256 ") + QString::fromLatin1(sha256.toUpper()))
                 .exitStatus,
             0);
    QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("device.conf"), QStringLiteral("update.bin")}));
}

void tst_Tool::recvWithCheckNamesTheOfferedVersion()
{
    const QString receive =
        QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE;
    QCOMPARE(run(receive + QStringLiteral(" --check")).exitStatus, 0);
    QVERIFY(newestExchange("is=dludf")
                .value(QLatin1String("target"))
                .toString()
                .contains(QLatin1String("&nsv=2.0&")));
    QCOMPARE(run(receive).exitStatus, 0);
    QVERIFY(newestExchange("is=dludf")
                .value(QLatin1String("target"))
                .toString()
                .contains(QLatin1String("&nsv=&")));
}

void tst_Tool::versionParamsAndErrors()
{
    const ToolResult version = run(QStringLiteral("version"));
    QVERIFY(version.out.contains("library R"));
    const ToolResult option = run(QStringLiteral("--version"));
    QCOMPARE(option.out, version.out);
    QCOMPARE(option.exitStatus, 0);
    const QByteArray params = run(QStringLiteral("params")).out;
    for (const char *key : {"server_url", "aws_secret_access_key", "new_soft_ver", "func_args"})
        QVERIFY2(params.contains(key), key);
    QCOMPARE(params.count('\n'), 27);
    const QByteArray errors = run(QStringLiteral("errors")).out;
    for (const char *number : {"\n305  timeout occurred.", "\n404  ", "  0  no error."})
        QVERIFY2(errors.contains(number), number);
    QVERIFY(run(QStringLiteral("errors 305")).out.contains("recv_timeout"));
}

void tst_Tool::exitStatus_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("errorNumber");
    const QString check = QStringLiteral("check --config device.conf");
    QTest::newRow("1xx") << check + QStringLiteral(" -p product_no=") << QByteArray() << 1
                         << QByteArray("103");
    QTest::newRow("1xx, value") << check + QStringLiteral(" -p mode=updat") << QByteArray() << 1
                                << QByteArray("105");
    QTest::newRow("2xx") << check + QStringLiteral(" -p product_no=nobody") << QByteArray() << 2
                         << QByteArray("203");
    QTest::newRow("2xx, malformed")
        << check << QByteArray(R"({"fault":"malformed"})") << 2 << QByteArray("201");
    QTest::newRow("3xx") << check << QByteArray(R"({"fault":"status","code":500})") << 4
                         << QByteArray("303");
    QTest::newRow("3xx, silence") << check
            + QStringLiteral(" -p recv_timeout=1 -p cloud_log_file_max_size=0")
                                  << QByteArray(R"({"fault":"stall"})") << 4 << QByteArray("305");
    QTest::newRow("4xx") << QStringLiteral("send-file absent --config device.conf") << QByteArray()
                         << 5 << QByteArray("402");
}

void tst_Tool::exitStatus()
{
    QFETCH(QString, arguments);
    QFETCH(QByteArray, fault);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, errorNumber);
    if (!fault.isEmpty())
        QVERIFY(simulator.addFault(fault) > 0);
    const ToolResult result = run(arguments);
    QCOMPARE(result.exitStatus, exitStatus);
    QVERIFY2(result.err.contains(" failed: " + errorNumber + " "), result.err.constData());
    QCOMPARE(result.out, QByteArray());
}

void tst_Tool::wrongUsage_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("mistyped command") << "chekc" << QByteArray("chekc");
    QTest::newRow("unknown option") << "check --fast" << QByteArray("--fast");
    QTest::newRow("unknown key") << "check -p servr_url=x" << QByteArray("\"server_url\"");
    QTest::newRow("result key") << "check -p error_no=1" << QByteArray("result");
    QTest::newRow("no value") << "check -p server_url" << QByteArray("KEY=VALUE");
    QTest::newRow("no path") << "recv-file" << QByteArray("PATH");
    QTest::newRow("two paths") << "send-file a b" << QByteArray("b");
    QTest::newRow("no SHA-256") << "recv-file a --sha256 12" << QByteArray("64");
    QTest::newRow("unknown error") << "errors 999" << QByteArray("999");
    QTest::newRow("no error number") << "errors many" << QByteArray("'korrin errors' lists all");
    QTest::newRow("empty path") << "recv-file " << QByteArray("PATH");
    QTest::newRow("not Latin-1") << QString::fromUtf8("check -p product_no=\u20ac")
                                 << QByteArray("Latin-1");
}

void tst_Tool::wrongUsage()
{
    QFETCH(QString, arguments);
    QFETCH(QByteArray, message);
    const ToolResult result = run(arguments);
    QCOMPARE(result.exitStatus, 64);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY(result.err.startsWith("korrin: "));
}

void tst_Tool::nothingIsSentAfterWrongUsage()
{
    QCOMPARE(run(QStringLiteral("check --config device.conf -p modee=update")).exitStatus, 64);
    QCOMPARE(simulator.api("info").value(QLatin1String("exchanges")).toInt(), 0);
}

void tst_Tool::jsonIsOneObject_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("success") << "check --config device.conf --json" << 0;
    QTest::newRow("refused") << "check --config device.conf --json -p product_no=nobody" << 2;
    QTest::newRow("nothing new") << "check --config device.conf --json --if-new -p soft_ver=9" << 3;
    QTest::newRow("local problem") << "recv-file absent/x --config device.conf --json" << 5;
}

void tst_Tool::jsonIsOneObject()
{
    QFETCH(QString, arguments);
    QFETCH(int, exitStatus);
    const ToolResult result = run(arguments);
    QCOMPARE(result.exitStatus, exitStatus);
    QJsonParseError error = {};
    const QJsonObject object = QJsonDocument::fromJson(result.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value(QLatin1String("exit_status")).toInt(), exitStatus);
    QCOMPARE(object.value(QLatin1String("operation")).toString(),
             arguments.section(QLatin1Char(' '), 0, 0));
    QVERIFY(object.value(QLatin1String("duration_ms")).isDouble());
    const QStringList keys = object.value(QLatin1String("results")).toObject().keys();
    QCOMPARE(keys,
             QStringList({QStringLiteral("error_detail"), QStringLiteral("error_no"),
                          QStringLiteral("error_text"), QStringLiteral("func_args"),
                          QStringLiteral("func_name"), QStringLiteral("is"),
                          QStringLiteral("message"), QStringLiteral("new_soft_ver"),
                          QStringLiteral("status"), QStringLiteral("status_code")}));
}

void tst_Tool::outcomeOfAFailureNamesTheRemedy()
{
    const ToolResult result =
        run(QStringLiteral("check --config device.conf -p server_url=http://127.0.0.1:1/"));
    QVERIFY(result.err.contains("301 network connection error.\n"));
    QVERIFY(result.err.contains("\n  detail"));
    QVERIFY(result.err.contains("\n  remedy        Check server_url"));
}

void tst_Tool::quietPrintsNothingOnSuccess()
{
    const ToolResult result = run(QStringLiteral("check --config device.conf --quiet"));
    QCOMPARE(result.exitStatus, 0);
    QCOMPARE(result.out + result.err, QByteArray());
    QVERIFY(!run(QStringLiteral("check --config device.conf -q -p mode=x")).err.isEmpty());
}

void tst_Tool::configFile()
{
    write(QStringLiteral("full.conf"),
          "# a comment\r\n\r\n  server_url=" + simulator.url()
              + "   # behind a value\nmode\t=\tupdate\nproduct_no = KX#100\nsoft_ver = a = b\n"
                "language_code =\nrecv_timeout = 5");
    run(QStringLiteral("check --config full.conf"));
    QCOMPARE(newestExchange("is=chkud").value(QLatin1String("target")).toString(),
             QStringLiteral("/su/search?is=chkud&lang=&pn=KX%23100&sv=a%20%3D%20b"));
}

void tst_Tool::commandLineWins()
{
    run(QStringLiteral("check -p product_no=second --config device.conf -p soft_ver=0"));
    QCOMPARE(newestExchange("is=chkud").value(QLatin1String("target")).toString(),
             QStringLiteral("/su/search?is=chkud&lang=en&pn=second&sv=0"));
}

void tst_Tool::configFileErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown key") << QByteArray("mode=update\n\nprodukt_no = 1\n") << 64
                                 << QByteArray("bad.conf:3: unknown parameter \"produkt_no\"; did"
                                               " you mean \"product_no\"?");
    QTest::newRow("no assignment") << QByteArray("# x\nmode update") << 64
                                   << QByteArray("bad.conf:2: \"mode update\" is not KEY=VALUE");
    QTest::newRow("absent file of a value")
        << QByteArray("aws_secret_access_key = @absent") << 5
        << QByteArray("bad.conf:1: cannot read absent: No such file or directory");
}

void tst_Tool::configFileErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, message);
    write(QStringLiteral("bad.conf"), text);
    const ToolResult result = run(QStringLiteral("check --config bad.conf"));
    QCOMPARE(result.exitStatus, exitStatus);
    QCOMPARE(result.err, "korrin: " + message + "\n");
}

void tst_Tool::valuesFromFiles()
{
    write(QStringLiteral("number"), "KX-100\n");
    run(QStringLiteral("check --config device.conf -p product_no=@number -p soft_ver=@@1"));
    QCOMPARE(newestExchange("is=chkud").value(QLatin1String("target")).toString(),
             QStringLiteral("/su/search?is=chkud&lang=en&pn=KX-100&sv=@1"));
    QCOMPARE(run(QStringLiteral("check --config absent.conf")).exitStatus, 5);
}

void tst_Tool::latin1()
{
    run(QString::fromUtf8("check --config device.conf -p product_no=Gr\u00fc\u00dfe"));
    QCOMPARE(newestExchange("is=chkud").value(QLatin1String("product")).toString(),
             QString::fromUtf8("Gr\u00fc\u00dfe"));
}

void tst_Tool::traceHasTimeStamps()
{
    const ToolResult result = run(QStringLiteral("check --config device.conf --trace"));
    const QRegularExpression line(
        QStringLiteral("(?m)^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} -- GET request start --$"));
    QVERIFY2(line.match(QString::fromUtf8(result.err)).hasMatch(), result.err.constData());
    QVERIFY(result.out.startsWith("check: granted"));
}

void tst_Tool::secretsAreMasked_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("S3 key") << "aws_secret_access_key=wJalrXUtnFEMI/K7"
                            << QByteArray("wJalrXUtnFEMI");
    QTest::newRow("short S3 key") << "aws_secret_access_key=xq" << QByteArray("xq");
    QTest::newRow("proxy") << "http_proxy=http://user:hunter2@127.0.0.1:1" << QByteArray("hunter2");
    QTest::newRow("proxy with reserved characters")
        << "http_proxy=http://user:hun/t%40er2@127.0.0.1:1" << QByteArray("er2");
    QTest::newRow("unused proxy") << "https_proxy=http://user:hunter2@127.0.0.1:1"
                                  << QByteArray("hunter2");
}

void tst_Tool::secretsAreMasked()
{
    QFETCH(QString, assignment);
    QFETCH(QByteArray, secret);
    const QString check = QStringLiteral("check --config device.conf --trace -p recv_timeout=2"
                                         " -p cloud_log_file_max_size=0 -p ")
        + assignment;
    for (const char *more : {"", " --json"}) {
        const ToolResult result = run(check + QLatin1String(more));
        QVERIFY2(!result.out.contains(secret), result.out.constData());
        QVERIFY2(!result.err.contains(secret), result.err.constData());
        QVERIFY(result.err.contains("***"));
    }
}

void tst_Tool::secretsInWrongUsageAreMasked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");
    const QStringList config = {QStringLiteral("check"), QStringLiteral("--config"),
                                QStringLiteral("bad.conf")};
    QTest::newRow("colon for =") << config << QByteArray("aws_secret_access_key: hunter2");
    QTest::newRow("no =") << config << QByteArray("aws_secret_access_key hun\"ter2 hunter2");
    QTest::newRow("proxy, no =") << config << QByteArray("http_proxy http://user:hunter2@proxy:1");
    QTest::newRow("no -p") << QStringList{QStringLiteral("check"),
                                          QStringLiteral("aws_secret_access_key=hunter2")}
                           << QByteArray();
}

void tst_Tool::secretsInWrongUsageAreMasked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);
    write(QStringLiteral("bad.conf"), line);
    const ToolResult result = runTool(arguments, work->path());
    QCOMPARE(result.exitStatus, 64);
    QVERIFY2(!result.err.contains("ter2"), result.err.constData());
    QVERIFY2(result.err.contains("***"), result.err.constData());
}

void tst_Tool::longTextsAreTraced_data()
{
    QTest::addColumn<QByteArray>("begin");
    QTest::newRow("the place of a user") << QByteArray("//");
    QTest::newRow("the place of a password") << QByteArray("//:");
    QTest::newRow("the place of the S3 key") << QByteArray("aws_secret_access_key:");
    QTest::newRow("many places") << QByteArray("//:").repeated(100000);
}

void tst_Tool::longTextsAreTraced()
{
    QFETCH(QByteArray, begin);
    const ToolResult result = runTool(
        words(QStringLiteral("send - --config device.conf -p send_data_type=update_log --trace")),
        work->path(), begin + QByteArray(500000, 'x'));
    QCOMPARE(result.exitStatus, 0);
    QVERIFY(result.err.contains("@::korrinClose()"));
}

void tst_Tool::nothingSteersTheTerminal()
{
    QVERIFY(simulator.addFault("{\"fault\":\"refuse\",\"message\":\"\xc2\x9b"
                               "31m red\"}")
            > 0);
    const ToolResult result = run(QStringLiteral("check --config device.conf --trace"
                                                 " -p product_name=\x1b[2Jgone"));
    QCOMPARE(result.exitStatus, 2);
    QVERIFY(result.err.contains("31m red\n"));
    QVERIFY(result.err.contains("[2Jgone\n"));
    QVERIFY(!result.err.contains("\xc2\x9b"));
    QVERIFY(!result.err.contains('\x1b'));
}

void tst_Tool::progressOnATerminal_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::newRow("download") << QStringLiteral("recv-file x --config device.conf -p ") + BIG_FILE;
    QTest::newRow("upload") << QStringLiteral("send-file big --config device.conf -p mode=s3_upload"
                                              " -p aws_access_key=KORRINSIMACCESSKEY"
                                              " -p aws_secret_access_key=korrin/sim+secret"
                                              " -p server_url=")
            + QStringLiteral("URLkx-logs/");
}

void tst_Tool::progressOnATerminal()
{
    QFETCH(QString, arguments);
    write(QStringLiteral("big"), QByteArray(1048576, 'x'));
    arguments.replace(QLatin1String("URL"), QString::fromLatin1(simulator.url()));
    const ToolResult shown = runToolOnTerminal(words(arguments), work->path());
    QCOMPARE(shown.exitStatus, 0);
    QVERIFY2(shown.out.contains("100 % [########################] 1.0 MiB of 1.0 MiB, "),
             shown.out.constData());
    const ToolResult quiet =
        runToolOnTerminal(words(arguments + QStringLiteral(" --quiet")), work->path());
    QCOMPARE(quiet.out, QByteArray());
}

void tst_Tool::noProgressElsewhere()
{
    const ToolResult result =
        run(QStringLiteral("recv-file x --config device.conf -p ") + BIG_FILE);
    QVERIFY2(!result.err.contains('%'), result.err.constData());
}

void tst_Tool::signalEndsItAtOnce_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("Ctrl-C, download")
        << QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE << SIGINT
        << 130;
    QTest::newRow("SIGTERM, download")
        << QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE << SIGTERM
        << 143;
    QTest::newRow("hang-up, download")
        << QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE << SIGHUP
        << 129;
    QTest::newRow("Ctrl-C, check") << QStringLiteral("check --config device.conf") << SIGINT << 130;
}

void tst_Tool::signalEndsItAtOnce()
{
    QFETCH(QString, arguments);
    QFETCH(int, signal);
    QFETCH(int, exitStatus);
    write(QStringLiteral("update.bin"), "old");
    QVERIFY(simulator.addFault(R"({"fault":"stall","at":"body"})") > 0);
    const ToolResult result = runToolAndSignal(words(arguments), work->path(), signal, [this] {
        return simulator.api("info").value(QLatin1String("exchanges")).toInt() > 0;
    });
    QCOMPARE(result.exitStatus, exitStatus);
    QVERIFY2(result.elapsedMs < 1000, QByteArray::number(result.elapsedMs).constData());
    QCOMPARE(contents(path(QStringLiteral("update.bin"))), QByteArray("old"));
    QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("device.conf"), QStringLiteral("update.bin")}));
}

void tst_Tool::nothingGoesOnAfterASignal()
{
    write(QStringLiteral("update.bin"), "old");
    QVERIFY(simulator.addFault(R"({"fault":"delay","ms":300,"match":{"is":"dludf"}})") > 0);
    // The answer arrives while the file is being removed.
    qputenv("LD_PRELOAD", KORRIN_SLOW_UNLINK);
    // A sanitizer's runtime lets itself be preloaded behind another library only if told so.
    qputenv("ASAN_OPTIONS", "verify_asan_link_order=0");
    const ToolResult result = runToolAndSignal(
        words(QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE),
        work->path(), SIGINT,
        [this] { return simulator.api("info").value(QLatin1String("exchanges")).toInt() > 0; });
    qunsetenv("LD_PRELOAD");
    qunsetenv("ASAN_OPTIONS");
    QCOMPARE(result.exitStatus, 130);
    QCOMPARE(contents(path(QStringLiteral("update.bin"))), QByteArray("old"));
    QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("device.conf"), QStringLiteral("update.bin")}));
}

void tst_Tool::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::newRow("outcome") << "check --config device.conf";
    QTest::newRow("data") << "recv --config device.conf -p download_file_path=kx-100-1.0.bin";
    QTest::newRow("list") << "params";
}

void tst_Tool::outputThatCannotBeWritten()
{
    QFETCH(QString, arguments);
    QProcess process;
    process.setWorkingDirectory(work->path());
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(KORRIN_TOOL), words(arguments));
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 5);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("standard output cannot be written\n"), err.constData());
    QVERIFY2(!err.contains("done"), err.constData());
}

void tst_Tool::failedDownloadLeavesTheOldFile_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("more");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("cut") << QByteArray(R"({"fault":"cut","match":{"is":"dludf"}})") << "" << 4;
    QTest::newRow("not found") << QByteArray() << " -p download_file_path=absent" << 4;
    QTest::newRow("another SHA-256")
        << QByteArray() << QStringLiteral(" --sha256 ") + QString(64, QLatin1Char('0')) << 2;
}

void tst_Tool::failedDownloadLeavesTheOldFile()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, more);
    QFETCH(int, exitStatus);
    if (!fault.isEmpty())
        QVERIFY(simulator.addFault(fault) > 0);
    write(QStringLiteral("update.bin"), "old");
    const ToolResult result =
        run(QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE + more);
    QCOMPARE(result.exitStatus, exitStatus);
    QCOMPARE(contents(path(QStringLiteral("update.bin"))), QByteArray("old"));
    QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("device.conf"), QStringLiteral("update.bin")}));
}

void tst_Tool::fileThatCannotBeReplaced()
{
    QVERIFY(QDir(work->path()).mkdir(QStringLiteral("directory")));
    const ToolResult directory =
        run(QStringLiteral("recv-file directory --config device.conf -p ") + BIG_FILE);
    QCOMPARE(directory.exitStatus, 5);
    QVERIFY2(directory.err.contains("not a regular file"), directory.err.constData());
    QVERIFY(QFile::link(QStringLiteral("nowhere"), path(QStringLiteral("link"))));
    const ToolResult link =
        run(QStringLiteral("recv-file link --config device.conf -p ") + BIG_FILE);
    QCOMPARE(link.exitStatus, 5);
    QVERIFY2(link.err.contains("link is a link that leads nowhere"), link.err.constData());
    QVERIFY(QFileInfo(path(QStringLiteral("link"))).isSymLink());
    const ToolResult absent =
        run(QStringLiteral("recv-file absent/x --config device.conf -p ") + BIG_FILE);
    QCOMPARE(absent.exitStatus, 5);
    QVERIFY2(absent.err.contains("No such file or directory"), absent.err.constData());
    QCOMPARE(simulator.api("info").value(QLatin1String("exchanges")).toInt(), 0);
}

void tst_Tool::modeOfTheOldFileIsKept()
{
    write(QStringLiteral("update.bin"), "old");
    const QString file = path(QStringLiteral("update.bin"));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
        | QFile::WriteUser | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(file, mode));
    QCOMPARE(
        run(QStringLiteral("recv-file update.bin --config device.conf -p ") + BIG_FILE).exitStatus,
        0);
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
             mode & ~(QFile::ReadUser | QFile::WriteUser));
}

void tst_Tool::linkIsFollowed()
{
    write(QStringLiteral("update.bin"), "old");
    QVERIFY(QFile::link(QStringLiteral("update.bin"), path(QStringLiteral("link"))));
    QCOMPARE(run(QStringLiteral("recv-file link --config device.conf -p ") + BIG_FILE).exitStatus,
             0);
    QCOMPARE(contents(path(QStringLiteral("update.bin"))).size(), 1048576);
    QVERIFY(QFileInfo(path(QStringLiteral("link"))).isSymLink());
}

void tst_Tool::completion_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QByteArray>("replies");
    QTest::newRow("commands") << "korrin rec" << QByteArray("recv recv-file");
    QTest::newRow("keys") << "korrin check -p aws_"
                          << QByteArray("aws_access_key= aws_secret_access_key=");
    QTest::newRow("mode values") << "korrin check -p mode = s"
                                 << QByteArray("submit_info s3_upload");
    QTest::newRow("all mode values")
        << "korrin check -p mode =" << QByteArray("update remote_access submit_info s3_upload");
    QTest::newRow("send_data_type values")
        << "korrin send -p send_data_type = u" << QByteArray("update_log");
    QTest::newRow("files of values") << "korrin send -p mode = @dev" << QByteArray("@device.conf");
    QTest::newRow("options") << "korrin recv-file --s" << QByteArray("--sha256");
    QTest::newRow("options without command") << "korrin --v" << QByteArray("--version");
    QTest::newRow("files") << "korrin send-file dev" << QByteArray("device.conf");
}

void tst_Tool::completion()
{
    QFETCH(QString, words);
    QFETCH(QByteArray, replies);
    const QString script = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _korrin;"
                                          " echo \"${COMPREPLY[*]}\"")
                               .arg(QStringLiteral(KORRIN_COMPLETION), words)
                               .arg(words.count(QLatin1Char(' ')));
    QProcess bash;
    bash.setWorkingDirectory(work->path());
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    QVERIFY(bash.waitForFinished());
    QCOMPARE(bash.readAllStandardOutput().trimmed(), replies);
}

void tst_Tool::manualsNameEveryOption_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : {"check", "send", "send-file", "recv", "recv-file", "errors"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

void tst_Tool::manualsNameEveryOption()
{
    QFETCH(QString, command);
    const QByteArray page =
        contents(QStringLiteral(KORRIN_DOCS "/man/korrin.1")).replace("\\-", "-");
    const QByteArray manual = contents(QStringLiteral(KORRIN_DOCS "/tool.md"));
    const QByteArray completion = contents(QStringLiteral(KORRIN_COMPLETION));
    const QString help = QString::fromUtf8(run(command + QStringLiteral(" --help")).out);
    QRegularExpressionMatchIterator options =
        QRegularExpression(QStringLiteral("--[a-z0-9-]+")).globalMatch(help);
    int count = 0;
    for (; options.hasNext(); ++count) {
        const QByteArray option = options.next().captured().toLatin1();
        QVERIFY2(page.contains(option), option.constData());
        QVERIFY2(completion.contains(option), option.constData());
        if (option != "--help" && option != "--param")
            QVERIFY2(manual.contains(option), option.constData());
    }
    QVERIFY(count > 0);
    QVERIFY(page.contains("\n.B " + command.toLatin1() + "\n"));
    QVERIFY(manual.contains("`korrin " + command.toLatin1()));
}

QTEST_GUILESS_MAIN(tst_Tool)
#include "tst_tool.moc"
