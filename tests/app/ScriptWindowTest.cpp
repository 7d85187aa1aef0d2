// Working without a user: the keyword command line of the real program with
// its exit status, scripts run in the window against a real server (each
// line waiting for the one before), and the automation link on the session
// bus, poked by the stock dbus-send and answering a partner of the test's own.

#include "MenuItem.h"
#include "QueueWindow.h"
#include "RealServers.h"
#include "desktop/DdeLink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {
QString writeScript(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    WriteTestFile(path, text);
    return path;
}

size_t count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

TEST(Unattended, AKeywordCommandLineTransfersAndItsExitStatusTellsHowItWent)
{
    OwnServerRun s({{QStringLiteral("pub/a.zip"), pattern(40000, 4)}}, 0);
    const QString port = QString::number(s.port);
    QTemporaryDir downloads, files;
    const QByteArray setup = "[Setup]\r\nPath=" + downloads.path().toUtf8() + "\r\n";
    const QStringList login = {QStringLiteral("HOST=127.0.0.1"), QStringLiteral("PORT=") + port,
                               QStringLiteral("USER=ftptest"), QStringLiteral("PASS=ftppass")};

    Program get;
    EXPECT_EQ(get.run(login + QStringList{QStringLiteral("GET=/pub/a.zip"), QStringLiteral("QUIT=YES")}, setup), 0)
        << get.p.readAllStandardError().toStdString();
    EXPECT_TRUE(ReadTestFile(downloads.filePath("a.zip")) == pattern(40000, 4).toStdString());

    QDir(s.home).mkdir(QStringLiteral("incoming"));
    WriteTestFile(files.filePath("x.txt"), "uploaded\n");
    Program put;
    EXPECT_EQ(
        put.run(login + QStringList{QStringLiteral("PUT=") + files.filePath("x.txt") + QStringLiteral("|/incoming"),
                                    QStringLiteral("QUIT=YES")}),
        0);
    EXPECT_EQ(ReadTestFile(s.home + "/incoming/x.txt"), "uploaded\n");

    // A file the server does not have: the run fails, and says so.
    Program missing;
    EXPECT_NE(missing.run(login + QStringList{QStringLiteral("GET=/pub/none.zip"), QStringLiteral("QUIT=YES")}, setup),
              0);
    // A wrong password: no connection at all; no login dialog waits.
    Program wrong;
    EXPECT_NE(
        wrong.run({QStringLiteral("HOST=127.0.0.1"), QStringLiteral("PORT=") + port, QStringLiteral("USER=ftptest"),
                   QStringLiteral("PASS=wrong"), QStringLiteral("GET=/pub/a.zip"), QStringLiteral("QUIT=YES")},
                  setup + "Retry=1\r\n"),
        0);
}

TEST(ScriptWindow, FiveLinesConnectChangeDirectoryGetTheMatchesDisconnectAndExit)
{
    OwnServerRun s({{QStringLiteral("pub/a.zip"), pattern(3000, 1)},
                    {QStringLiteral("pub/b.zip"), pattern(5000, 2)},
                    {QStringLiteral("pub/c.txt"), "no"}},
                   0);
    QTemporaryDir dir;
    const QString script =
        writeScript(dir, "five.txt", "CONNECT:Own\r\nCD-R:/pub\r\nGET:*.zip\r\nDISCONNECT\r\nEXIT\r\n");
    s.t.w->HandOffCommandLine({QLatin1Char('+') + script});
    ASSERT_TRUE(WaitFor([&] { return !s.t.w->isVisible(); }, 30000)) << s.logText();
    EXPECT_TRUE(ReadTestFile(s.local.path() + "/a.zip") == pattern(3000, 1).toStdString());
    EXPECT_TRUE(ReadTestFile(s.local.path() + "/b.zip") == pattern(5000, 2).toStdString());
    EXPECT_FALSE(QFileInfo::exists(s.local.path() + "/c.txt"));
    EXPECT_EQ(s.t.w->Workflow().State(), SessionState::Disconnected);
    EXPECT_EQ(s.t.w->Scripts().ExitStatus(), 0);
    EXPECT_TRUE(s.t.prompt.asked.empty());
}

TEST(ScriptWindow, LoopsConditionsStopsAndErrorsAndNoQuestionWhileItRuns)
{
    OwnServerRun s({{QStringLiteral("a.log"), "1"}, {QStringLiteral("b.log"), "2"}, {QStringLiteral("keep.txt"), "k"}},
                   0);
    TfrmMain& w = *s.t.w;
    ASSERT_TRUE(s.connect());
    QTemporaryDir dir;
    auto runScript = [&](const char* name, const QByteArray& text) {
        EXPECT_TRUE(w.Scripts().RunScriptFile(writeScript(dir, name, text), true));
        return WaitFor([&] { return !w.Scripts().Script().ScriptRunning; }, 20000);
    };
    const size_t systAtLogin = count(s.t.log(), "SYST");
    ASSERT_TRUE(runScript("loop.txt", "LOOP:2\nRAW:NOOP\nENDLOOP\nRAW:SYST\n")) << s.logText();
    EXPECT_EQ(count(s.t.log(), "NOOP"), 2u) << s.logText();
    EXPECT_EQ(count(s.t.log(), "SYST"), systAtLogin + 1);
    EXPECT_EQ(w.Scripts().RunScriptAction()->text(), QStringLiteral("运行脚本(&S)"));
    EXPECT_EQ(w.StatusLine().Panel(0)->text(), QStringLiteral("完成脚本"));

    // The logs are deleted only when there are some; the delete's question
    // is answered by the script, not by a person.
    w.Settings().ConfirmDel = true;
    ASSERT_TRUE(runScript("if.txt", "IFEXIST-R:*.log\nDEL-R:*.log\nENDIF\nRAW:NOOP\n")) << s.logText();
    ASSERT_TRUE(s.t.idle());
    EXPECT_FALSE(QFileInfo::exists(s.home + "/a.log") || QFileInfo::exists(s.home + "/b.log"));
    EXPECT_TRUE(QFileInfo::exists(s.home + "/keep.txt"));
    EXPECT_TRUE(s.t.prompt.asked.empty());
    const size_t noops = count(s.t.log(), "NOOP");
    ASSERT_TRUE(runScript("if2.txt", "IFEXIST-R:*.log\nRAW:SYST\nENDIF\nRAW:NOOP\n"));
    EXPECT_EQ(count(s.t.log(), "NOOP"), noops + 1);
    EXPECT_EQ(count(s.t.log(), "SYST"), systAtLogin + 1);  // skipped this time

    // A blank line ends the script; a faulty line loads nothing and says where.
    ASSERT_TRUE(runScript("blank.txt", "RAW:NOOP\n\nRAW:SYST\n"));
    EXPECT_EQ(count(s.t.log(), "SYST"), systAtLogin + 1);
    EXPECT_FALSE(w.Scripts().RunScriptFile(writeScript(dir, "bad.txt", "RAW:NOOP\nCD-R:/\nDEL-Q:x\n"), true));
    EXPECT_EQ(s.t.prompt.asked.back(), "错误在脚本文件 (行3). 丢失 本地-远程 参数");
    EXPECT_FALSE(w.Scripts().Script().ScriptRunning);

    // A loop that never ends, stopped from the menu; the window kept working.
    EXPECT_TRUE(w.Scripts().RunScriptFile(writeScript(dir, "endless.txt", "LOOP\nASCII\nENDLOOP\n"), true));
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(w.Scripts().Script().ScriptRunning);
    EXPECT_EQ(w.Scripts().RunScriptAction()->text(), QStringLiteral("停止脚本(&S)"));
    w.Scripts().RunScriptAction()->trigger();
    EXPECT_FALSE(w.Scripts().Script().ScriptRunning);
    // A loop without its end stops the script with a line in the log.
    ASSERT_TRUE(runScript("open.txt", "LOOP:2\nRAW:NOOP\n"));
    EXPECT_TRUE(s.logged("脚本错误: LOOP 没有 ENDLOOP, 脚本结束.")) << s.logText();

    // DELAY waits for its timer; local commands act at once; the command box.
    const QString local = s.local.path();
    ASSERT_TRUE(runScript("local.txt",
                          QByteArray("MD-L:") + local.toUtf8() + "/made/&date\nDELAY:1\nCD-L:made\nPATH-L\nAUTO\n"));
    EXPECT_TRUE(QFileInfo(local + "/made/" + QDate::currentDate().toString(QStringLiteral("MMdd"))).isDir());
    EXPECT_EQ(w.LocalPane().Directory(), local + QStringLiteral("/made/"));
    s.t.prompt.texts = {"NOT A COMMAND"};
    w.Scripts().mnuScriptCommandClick();
    EXPECT_TRUE(s.logged("无效命令: \"NOT A COMMAND\""));
    s.t.prompt.texts = {"binary"};
    w.Scripts().mnuScriptCommandClick();
    EXPECT_EQ(w.StatusLine().Panel(2)->text(), QStringLiteral("二进制"));
}

namespace {
// A partner program on the bus: takes what the window's client link pokes.
class Partner : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvyne.Dde")

public:
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("partner"));
    QStringList lines;
    bool start()
    {
        return bus.registerObject(QStringLiteral("/status"), this, QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.corvyne.partner"));
    }
    ~Partner() override { QDBusConnection::disconnectFromBus(QStringLiteral("partner")); }

public Q_SLOTS:
    void Poke(const QString& item, const QString& data)
    {
        if (item == QStringLiteral("\r\n"))
            lines << data;
    }
};

// Test programs run side by side on one bus: each window's server gets a
// name of its own.
QString serviceName()
{
    return QStringLiteral("corvynetest%1").arg(QCoreApplication::applicationPid());
}

// The stock client: one poke into the window's server.
bool poke(const QString& line)
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--type=method_call"),
                                             QStringLiteral("--dest=") + DdeBusName(serviceName()),
                                             QStringLiteral("/link"), QStringLiteral("org.corvyne.Dde.Poke"),
                                             QStringLiteral("string:cmd"), QStringLiteral("string:") + line});
    // The window answers the call from its own event loop: wait without blocking it.
    return WaitFor([&] { return send.state() == QProcess::NotRunning; }, 10000) && send.exitCode() == 0;
}
}  // namespace

TEST(DdeLink, PokedLinesRunAndStatusLinesGoToThePartner)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (the suite runs under dbus-run-session)";
    OwnServerRun s({{QStringLiteral("f.txt"), "12345"}}, 0);
    TfrmMain& w = *s.t.w;
    ASSERT_TRUE(s.connect());
    QString error;
    w.Scripts().DdeServer()->Stop();
    ASSERT_TRUE(w.Scripts().DdeServer()->Start(serviceName(), QStringLiteral("link"), error)) << error.toStdString();
    Partner partner;
    ASSERT_TRUE(partner.start());

    // Not open: a poked line runs, nothing goes anywhere.
    ASSERT_TRUE(poke(QStringLiteral("ascii")));
    ASSERT_TRUE(WaitFor([&] { return w.StatusLine().Panel(2)->text() == QStringLiteral("ASCII"); }));
    EXPECT_TRUE(s.logged("DDE> ascii"));

    ASSERT_TRUE(poke(QStringLiteral("DDELINK:partner:status:")));
    ASSERT_TRUE(WaitFor([&] { return MenuItem(w, "选项(&P)", "DDE 客户端")->isChecked(); })) << s.logText();
    ASSERT_TRUE(WaitFor([&] { return !partner.lines.isEmpty(); }));
    EXPECT_EQ(partner.lines.front(), QStringLiteral(" Corvyne 2.7.5 DDE 链接打开."));

    partner.lines.clear();
    ASSERT_TRUE(poke(QStringLiteral("STATUS")));
    ASSERT_TRUE(WaitFor([&] { return partner.lines.contains(QStringLiteral(" Corvyne: 空闲")); }))
        << partner.lines.join('|').toStdString();
    EXPECT_FALSE(partner.lines.contains(QStringLiteral(" DDE> STATUS")));  // the echo stays home

    partner.lines.clear();
    ASSERT_TRUE(poke(QStringLiteral("FETCH-ALL")));
    ASSERT_TRUE(WaitFor([&] { return partner.lines.size() >= 2; })) << partner.lines.join('|').toStdString();
    EXPECT_EQ(partner.lines[0], QStringLiteral(" Corvyne: 错误在 DDE 命令"));
    EXPECT_EQ(partner.lines[1], QStringLiteral(" Corvyne: 未知命令 \"FETCH-ALL\""));

    // An overlong poke: refused with a line in the log, the answer bounded.
    partner.lines.clear();
    ASSERT_TRUE(poke(QStringLiteral("RAW:") + QString(40000, QLatin1Char('x'))));
    ASSERT_TRUE(WaitFor([&] { return partner.lines.size() >= 2; }));
    EXPECT_TRUE(s.logged("DDE 命令无效: 命令行过长."));
    EXPECT_LT(partner.lines[1].size(), 300);
    EXPECT_EQ(w.Workflow().State(), SessionState::Idle);

    // A listing goes over row by row; log lines too, but no continuation lines.
    partner.lines.clear();
    ASSERT_TRUE(poke(QStringLiteral("DIR-R")));
    ASSERT_TRUE(WaitFor([&] { return partner.lines.contains(QStringLiteral(" 结束远程目录")); }))
        << partner.lines.join('|').toStdString();
    EXPECT_TRUE(partner.lines.contains(QStringLiteral(" f.txt (5)"))) << partner.lines.join('|').toStdString();
    partner.lines.clear();
    w.LogLine("230-Welcome", lcReply);
    w.LogLine("230 Logged in", lcReply);
    ASSERT_TRUE(WaitFor([&] { return partner.lines.contains(QStringLiteral(" 230 Logged in")); }));
    EXPECT_FALSE(partner.lines.contains(QStringLiteral(" 230-Welcome")));

    // The partner goes: the link closes by itself.
    partner.bus.unregisterService(QStringLiteral("org.corvyne.partner"));
    ASSERT_TRUE(WaitFor([&] { return !MenuItem(w, "选项(&P)", "DDE 客户端")->isChecked(); }));
    EXPECT_TRUE(s.logged("DDE 链接关闭."));

    // Another program (another bus connection) finds the name taken.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    {
        TDdeServer second(other);
        EXPECT_FALSE(second.Start(serviceName(), QStringLiteral("link"), error));
        EXPECT_TRUE(error.contains(QStringLiteral("已被另一个程序使用"))) << error.toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// The automation link over SFTP: poked lines connect to OpenSSH's server with
// an sftp:// address, fetch a file into the local folder and disconnect.
TEST(DdeLink, PokedLinesWorkOverSftp)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (the suite runs under dbus-run-session)";
    RealServers::OwnSshd server;
    QTemporaryDir remote, local, ssh;
    const QByteArray data = pattern(80000, 31);
    WriteTestFile(remote.path() + QStringLiteral("/f.bin"), data);
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("ftptest"), remote.path()});
    QueueWindow t;
    TfrmMain& w = *t.w;
    t.prompt.hostKey = true;
    w.FTP().SshDir = ssh.path().toStdString();
    w.LocalPane().SetDirectory(local.path());
    QString error;
    w.Scripts().DdeServer()->Stop();
    ASSERT_TRUE(w.Scripts().DdeServer()->Start(serviceName(), QStringLiteral("link"), error)) << error.toStdString();
    ASSERT_TRUE(
        poke(QStringLiteral("CONNECT:sftp://ftptest:ftppass@127.0.0.1:%1%2/").arg(server.port).arg(remote.path())));
    ASSERT_TRUE(WaitFor([&] { return w.FTP().LoggedIn() && w.Workflow().State() == SessionState::Idle; }, 20000));
    EXPECT_TRUE(w.FTP().Sftp);
    ASSERT_TRUE(poke(QStringLiteral("GET:f.bin")));
    ASSERT_TRUE(
        WaitFor([&] { return ReadTestFile(local.path() + QStringLiteral("/f.bin")) == data.toStdString(); }, 20000));
    ASSERT_TRUE(WaitFor([&] { return w.Workflow().State() == SessionState::Idle; }, 20000));
    ASSERT_TRUE(poke(QStringLiteral("DISCONNECT")));
    ASSERT_TRUE(WaitFor([&] { return w.Workflow().State() == SessionState::Disconnected; }, 20000));
    EXPECT_FALSE(w.FTP().Connected());
}

#include "ScriptWindowTest.moc"
