// Several files at once on transfer connections of their own, in the main
// window against pyftpdlib: a server that takes fewer logins than asked
// for, and a window closed with files in flight.
#include "QueueWindow.h"
#include "dialogs/BrowseServer.h"
#include "widgets/RunningView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
std::vector<std::pair<QString, QByteArray>> files(const QString& folder, int count, int size)
{
    std::vector<std::pair<QString, QByteArray>> out;
    for (int i = 0; i < count; ++i)
        out.push_back({folder + QStringLiteral("/文件 %1.bin").arg(i), pattern(size, i)});
    return out;
}

// A transfer connection resumed a file at bytes or later (not the login's REST probes).
bool resumedAtLeast(const std::vector<std::string>& log, long long bytes)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        const size_t at = l.find("] REST ");
        return at != std::string::npos && std::atoll(l.c_str() + at + 7) >= bytes;
    });
}

// Logged in, the folder queued for download on that many connections; the
// run's pool (none when the login failed).
TTransferPool* downloadFolder(OwnServerRun& s, const QString& folder, int connections)
{
    s.t.w->Settings().MaxTransfers = connections;
    if (!s.connect())
        return nullptr;
    s.select({folder});
    s.t.w->QueuePanel().mnuDownloadClick();
    return s.t.w->QueuePanel().Run().Pool();
}

size_t countLines(const std::vector<std::string>& log, const std::string& start)
{
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}
}  // namespace

// pyftpdlib takes three logins from an address: the browsing one and two
// transfer connections of the four asked for. The run goes on with two,
// every file arrives whole, and the next run does not ask a third again.
TEST(TransferConnections, AServerThatTakesFewerLoginsGetsFewerConnectionsAndEveryFile)
{
    OwnServerRun s(files(QStringLiteral("多"), 12, 150000), 0, 3);
    // The site asks for four; the preference (one) does not count for it.
    std::optional<TSiteRecord> site = s.t.w->Sites().ReadSite("Own");
    ASSERT_TRUE(site);
    site->MaxTransfers = "4";
    s.t.w->Sites().WriteSite(*site);
    ASSERT_TRUE(s.connect()) << s.logText();
    s.select({QStringLiteral("多")});
    s.t.w->QueuePanel().mnuDownloadClick();
    ASSERT_TRUE(s.runEnded()) << s.logText();
    EXPECT_EQ(treeOf(s.local.path() + QStringLiteral("/多")), treeOf(s.home + QStringLiteral("/多"))) << s.logText();
    EXPECT_TRUE(s.t.w->QueuePanel().Run().FailedEntries().empty()) << s.logText();
    const std::string refused = "服务器拒绝了又一个传输连接";
    EXPECT_EQ(countLines(s.t.log(), refused), 1u) << s.logText();
    EXPECT_EQ(s.t.w->QueuePanel().Run().Pool()->Limit(), 2);
    EXPECT_GE(countLines(s.t.log(), "[2] "), 1u);

    // Up again into "back": two connections, no third login tried.
    ASSERT_TRUE(QDir().mkpath(s.home + QStringLiteral("/back")));
    s.t.w->RemotePane().Refresh();
    ASSERT_TRUE(s.t.idle()) << s.logText();
    s.t.w->LocalPane().View()->ClearSelection();
    s.t.w->LocalPane().View()->SetSelected(s.t.row(s.t.w->LocalPane().View(), QStringLiteral("多")), true);
    s.t.w->QueuePanel().mnuUploadClick("back");
    ASSERT_TRUE(s.runEnded()) << s.logText();
    EXPECT_EQ(treeOf(s.home + QStringLiteral("/back/多")), treeOf(s.local.path() + QStringLiteral("/多"))) << s.logText();
    EXPECT_EQ(countLines(s.t.log(), refused), 1u) << s.logText();
    EXPECT_TRUE(s.t.w->QueuePanel().Run().FailedEntries().empty()) << s.logText();
}

// Closed in the middle of a run with four files in flight: the saved queue
// holds them and the four still waiting, and the next start finishes it.
TEST(TransferConnections, AQueueClosedWithFilesInFlightIsSavedWholeAndFinishedLater)
{
    const auto eight = files(QStringLiteral("慢"), 8, 1000000);  // 10 s each: none ends before the close
    std::unique_ptr<OwnServerRun> s(new OwnServerRun(eight, 100000));
    const QString data = s->t.data.path();
    s->t.w->Settings().MaxTransfers = 4;
    s->t.w->SettingsFile().WriteString("Setup", "MaxTransfers", "4");
    ASSERT_TRUE(s->connect()) << s->logText();
    s->select({QStringLiteral("慢")});
    s->t.w->QueuePanel().mnuDownloadClick();
    TTransferPool* pool = s->t.w->QueuePanel().Run().Pool();
    ASSERT_TRUE(WaitFor([&] { return pool->Running().size() == 4; }, 20000)) << s->logText();
    ASSERT_TRUE(WaitFor([&] {
        for (const TRunningFile& f : pool->Running())
            if (f.Bytes == 0)
                return false;
        return true;
    }, 20000)) << s->logText();
    // Above the queue, each of the four with its connection, progress and speed.
    TRunningView* list = s->t.w->QueuePanel().RunningList();
    ASSERT_TRUE(WaitFor([&] {
        list->Refresh();
        return list->topLevelItemCount() == 4 && !list->topLevelItem(0)->text(3).isEmpty();
    }, 20000));
    EXPECT_TRUE(list->isVisible());
    QStringList connections;
    for (int i = 0; i < 4; ++i) {
        connections << list->topLevelItem(i)->text(0);
        EXPECT_TRUE(list->topLevelItem(i)->text(1).startsWith(QStringLiteral("↓ 文件 ")));
        EXPECT_TRUE(list->topLevelItem(i)->text(2).endsWith(QLatin1Char('%')));
    }
    connections.sort();
    EXPECT_EQ(connections, (QStringList{"1", "2", "3", "4"}));
    EXPECT_TRUE(list->topLevelItem(0)->text(3).endsWith(QStringLiteral(" KB/s")));
    s->t.w->resize(1100, 700);
    EXPECT_TRUE(s->t.w->grab().save(QStringLiteral("parallel-screenshot.png")));
    // The status bar shows the four as one: a bar that grows, a speed, the
    // files left in the title.
    auto* bar = s->t.w->statusBar()->findChild<QWidget*>(QStringLiteral("ProgressPanel"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(WaitFor([&] { return bar->property("percent").toInt() > 0; }, 20000)) << s->logText();
    EXPECT_TRUE(bar->property("text").toString().endsWith(QStringLiteral(" KB/s)")))
        << bar->property("text").toString().toStdString();
    EXPECT_TRUE(s->t.w->windowTitle().startsWith(QStringLiteral("FTP - "))) << s->t.w->windowTitle().toStdString();
    s->t.w->CloseWithoutQuestions();
    const std::string queued = ReadTestFile(data + "/qfile.dat");
    for (const auto& [name, bytes] : eight)
        EXPECT_NE(queued.find("/" + name.toStdString() + "\x01"), std::string::npos) << name.toStdString();

    QueueWindow again(data);
    again.w->Settings().MaxTransfers = 4;
    again.prompt.yesNoCancel = IPrompt::Answer::Yes;
    again.prompt.existing = IPrompt::ExistingFileAnswer::Resume;
    again.w->LocalPane().SetDirectory(s->local.path());
    again.w->HandOffCommandLine({});
    ASSERT_TRUE(WaitFor([&] {
        return RunOver(*again.w);
    }, 60000));
    EXPECT_EQ(treeOf(s->local.path() + QStringLiteral("/慢")), treeOf(s->home + QStringLiteral("/慢")));
}

// The server's end of one transfer connection is destroyed in the middle of
// a file (ss -K): the file goes on, resumed, on another connection and
// arrives whole; the run ends with nothing failed.
TEST(TransferConnections, AConnectionKilledMidFileHandsItsFileToAnotherThatResumesIt)
{
    const auto four = files(QStringLiteral("断"), 4, 600000);
    OwnServerRun s(four, 200000);
    TTransferPool* pool = downloadFolder(s, QStringLiteral("断"), 2);
    ASSERT_TRUE(pool) << s.logText();
    TRunningFile victim;
    ASSERT_TRUE(WaitFor([&] {
        for (const TRunningFile& f : pool->Running())
            if (f.Bytes > 100000 && f.ControlPort > 0) {
                victim = f;
                return true;
            }
        return false;
    }, 20000)) << s.logText();
    const std::string file = victim.Job->RemotePath;
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-K"), QStringLiteral("src"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("sport"), QStringLiteral("="), QStringLiteral(":%1").arg(s.port),
                                    QStringLiteral("dport"), QStringLiteral("="),
                                    QStringLiteral(":%1").arg(victim.ControlPort)});
    ASSERT_TRUE(ss.waitForFinished(10000));
    ASSERT_TRUE(s.runEnded()) << s.logText();
    EXPECT_TRUE(s.logged("传输连接断开, 在另一个连接上继续: " + file)) << s.logText();
    EXPECT_TRUE(s.t.w->QueuePanel().Run().FailedEntries().empty()) << s.logText();
    EXPECT_EQ(treeOf(s.local.path() + QStringLiteral("/断")), treeOf(s.home + QStringLiteral("/断"))) << s.logText();
    // Resumed, not fetched again from the start.
    EXPECT_TRUE(resumedAtLeast(s.t.log(), 100000)) << s.logText();
}

// The download limit holds for the run's connections together: 20 MB at
// 4 MiB/s on two connections takes the time the limit says, and no second
// of it carries more than the limit (and the budget's twentieth).
TEST(TransferConnections, TheDownloadLimitHoldsOverTwentyMegabytesOnTwoConnections)
{
    OwnServerRun s(files(QStringLiteral("限"), 2, 10'000'000), 0);
    s.t.w->Settings().MaxTransfers = 2;
    s.t.w->Settings().DownloadLimit = 4096;
    const double rate = 4096.0 * 1024;
    ASSERT_TRUE(s.connect()) << s.logText();
    s.select({QStringLiteral("限")});
    QElapsedTimer clock;
    clock.start();
    s.t.w->QueuePanel().mnuDownloadClick();
    const auto onDisk = [&] {
        int64_t n = 0;
        for (const QFileInfo& f :
             QDir(s.local.path() + QStringLiteral("/限")).entryInfoList(QDir::Files | QDir::Hidden))
            n += f.size();
        return n;
    };
    std::vector<std::pair<qint64, int64_t>> samples;  // ms, bytes on disk
    ASSERT_TRUE(WaitFor([&] {
        samples.emplace_back(clock.elapsed(), onDisk());
        return RunOver(*s.t.w);
    }, 60000)) << s.logText();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    EXPECT_EQ(treeOf(s.local.path() + QStringLiteral("/限")), treeOf(s.home + QStringLiteral("/限")));
    EXPECT_GE(seconds, 20'000'000 / rate * 0.95) << "the limit did not hold";
    double worst = 0;
    for (size_t i = 0, j = 0; i < samples.size(); ++i) {
        while (j < samples.size() && samples[j].first - samples[i].first < 1000)
            ++j;
        if (j == samples.size())
            break;
        const double dt = static_cast<double>(samples[j].first - samples[i].first) / 1000;
        worst = std::max(worst, static_cast<double>(samples[j].second - samples[i].second) / dt);
    }
    EXPECT_LE(worst, rate * 1.1) << "a second carried more than the limit";
    EXPECT_GT(worst, rate * 0.5);  // and the limit was used

    // Up again under the upload limit (the server's disk is what moved).
    ASSERT_TRUE(QDir().mkpath(s.home + QStringLiteral("/back")));
    s.t.w->Settings().UploadLimit = 4096;
    s.t.w->RemotePane().Refresh();
    ASSERT_TRUE(s.t.idle()) << s.logText();
    s.t.w->LocalPane().View()->ClearSelection();
    s.t.w->LocalPane().View()->SetSelected(s.t.row(s.t.w->LocalPane().View(), QStringLiteral("限")), true);
    clock.restart();
    s.t.w->QueuePanel().mnuUploadClick("back");
    ASSERT_TRUE(s.runEnded()) << s.logText();
    EXPECT_GE(static_cast<double>(clock.elapsed()) / 1000, 20'000'000 / rate * 0.95) << "the upload limit did not hold";
    EXPECT_EQ(treeOf(s.home + QStringLiteral("/back/限")), treeOf(s.local.path() + QStringLiteral("/限")));
}

// The server stops answering in the middle of two files on two transfer
// connections (SIGSTOP): with stall protection each connection is given up
// after the packet time-out, and once the server is back the files go on,
// resumed, on new connections; nothing fails and nothing waits for ever.
TEST(TransferConnections, StalledConnectionsAreGivenUpAndTheirFilesResumedElsewhere)
{
    const auto two = files(QStringLiteral("停"), 2, 1024 * 1024);
    OwnServerRun s(two, 256 * 1024);
    s.t.w->Settings().StallProtection = true;
    s.t.w->Settings().PacketTimeout = 2;
    TTransferPool* pool = downloadFolder(s, QStringLiteral("停"), 2);
    ASSERT_TRUE(pool) << s.logText();
    ASSERT_TRUE(WaitFor([&] {
        const auto running = pool->Running();
        return running.size() == 2 && running[0].Bytes >= 128 * 1024 && running[1].Bytes >= 128 * 1024;
    }, 20000)) << s.logText();
    ASSERT_EQ(::kill(static_cast<pid_t>(s.server->processId()), SIGSTOP), 0);
    const auto stalledLines = [&] {
        const auto log = s.t.log();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& l) { return l.find("] 数据停止超过 2 秒") != std::string::npos; });
    };
    const bool gaveUp = WaitFor([&] { return stalledLines() >= 2; }, 20000);
    ASSERT_EQ(::kill(static_cast<pid_t>(s.server->processId()), SIGCONT), 0);
    ASSERT_TRUE(gaveUp) << s.logText();
    ASSERT_TRUE(s.runEnded(60000)) << s.logText();
    EXPECT_EQ(treeOf(s.local.path() + QStringLiteral("/停")), treeOf(s.home + QStringLiteral("/停"))) << s.logText();
    EXPECT_TRUE(s.t.w->QueuePanel().Run().FailedEntries().empty()) << s.logText();
    EXPECT_TRUE(resumedAtLeast(s.t.log(), 128 * 1024)) << s.logText();
}

namespace {
// Answers the file-exists question after a while in an event loop of its
// own, as a dialog would, and notes whether a second question came while
// one was open.
struct SlowExistingPrompt : NoPrompt {
    int open = 0, mostOpen = 0, questions = 0;
    ExistingFileAnswer answer = ExistingFileAnswer::Overwrite;
    ExistingFileAnswer AskExistingFile(ExistingFileRequest&) override
    {
        ++questions;
        mostOpen = std::max(mostOpen, ++open);
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        --open;
        return answer;
    }
};
}  // namespace

// Local files in the way during a run on four connections: one question at
// a time, each file as answered; "overwrite all" answers for every later
// file, whichever connection moves it.
TEST(TransferConnections, TheFileExistsQuestionIsAskedOneAtATimeAndAllMeansAll)
{
    const auto eight = files(QStringLiteral("在"), 8, 300000);
    OwnServerRun s(eight, 0);
    SlowExistingPrompt prompt;
    s.t.w->SetPrompt(&prompt);
    s.t.w->Settings().MaxTransfers = 4;
    for (const auto& [name, data] : eight) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(s.local.path() + "/" + name).path()));
        WriteTestFile(s.local.path() + "/" + name, "old");
    }
    ASSERT_TRUE(s.connect()) << s.logText();
    for (auto answer : {IPrompt::ExistingFileAnswer::Overwrite, IPrompt::ExistingFileAnswer::OverwriteAll}) {
        prompt.answer = answer;
        prompt.questions = 0;
        s.select({QStringLiteral("在")});
        s.t.w->QueuePanel().mnuDownloadClick();
        ASSERT_TRUE(s.runEnded()) << s.logText();
        EXPECT_EQ(treeOf(s.local.path() + QStringLiteral("/在")), treeOf(s.home + QStringLiteral("/在")));
        EXPECT_EQ(prompt.questions, answer == IPrompt::ExistingFileAnswer::OverwriteAll ? 1 : 8);
        for (const auto& [name, data] : eight)
            WriteTestFile(s.local.path() + "/" + name, "old");
    }
    EXPECT_EQ(prompt.mostOpen, 1);
}

// The real program run unattended with four transfer connections asked
// for and two given (the server takes three logins): six files fetched, one
// missing on the server; the exit status and the summary on stderr tell
// exactly that.
TEST(TransferConnections, AnUnattendedRunOnFourConnectionsTellsTheTruthAboutEveryFile)
{
    const auto six = files(QStringLiteral("pub"), 6, 200000);
    RealServers::OwnPyftpdlib server(six, 0, RealServers::OwnWire::Utf8, 3);
    QTemporaryDir target;
    QStringList arguments{QStringLiteral("HOST=127.0.0.1"), QStringLiteral("PORT=%1").arg(server.port),
                          QStringLiteral("USER=ftptest"), QStringLiteral("PASS=ftppass")};
    for (const auto& [name, data] : six)
        arguments << QStringLiteral("GET=/") + name + QLatin1Char('|') + target.path();
    arguments << QStringLiteral("GET=/pub/none.bin|") + target.path() << QStringLiteral("QUIT=YES");
    Program p;
    // A connection that stops moving is given up after Delay seconds.
    EXPECT_EQ(p.run(arguments, "[Setup]\r\nMaxTransfers=4\r\nDelay=5\r\n"), 1);
    const QString err = QString::fromUtf8(p.p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("下载失败: /pub/none.bin"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("6 个文件已传输, 1 个失败"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("本次会话最多同时用 2 个传输连接"))) << err.toStdString();
    for (const auto& [name, data] : six)
        EXPECT_EQ(ReadTestFile(target.path() + "/" + QFileInfo(name).fileName()), data.toStdString()) << name.toStdString();
}

// Aborted with four files in flight: the run ends (nothing waits for
// ever), nothing counts as failed, and every file not whole stays queued.
TEST(TransferConnections, AnAbortWithFilesInFlightEndsTheRunAndKeepsThemQueued)
{
    const auto eight = files(QStringLiteral("止"), 8, 1000000);
    OwnServerRun s(eight, 100000);
    TTransferPool* pool = downloadFolder(s, QStringLiteral("止"), 4);
    ASSERT_TRUE(pool) << s.logText();
    ASSERT_TRUE(WaitFor([&] { return pool->Running().size() == 4; }, 20000)) << s.logText();
    s.t.w->QueuePanel().Run().Abort();
    ASSERT_TRUE(WaitFor([&] { return s.t.w->QueueRun().State() == SessionState::Idle; }, 30000)) << s.logText();
    EXPECT_FALSE(pool->Busy());
    EXPECT_EQ(s.t.w->QueueEntries().Count(), 8u) << s.logText();
    EXPECT_TRUE(s.t.w->QueuePanel().Run().FailedEntries().empty()) << s.logText();

    // Again, aborted while the four are moving data this time. A file begun
    // before the first abort is there in part: it is resumed.
    s.t.prompt.existing = IPrompt::ExistingFileAnswer::Resume;
    ASSERT_TRUE(s.t.w->QueuePanel().Run().TransferQueue());
    ASSERT_TRUE(WaitFor([&] {
        const auto running = pool->Running();
        return running.size() == 4 &&
               std::all_of(running.begin(), running.end(), [](const TRunningFile& f) { return f.Bytes > 0; });
    }, 20000)) << s.logText();
    s.t.w->QueuePanel().Run().Abort();
    ASSERT_TRUE(WaitFor([&] { return s.t.w->QueueRun().State() == SessionState::Idle; }, 30000)) << s.logText();
    EXPECT_FALSE(pool->Busy());
    EXPECT_EQ(s.t.w->QueueEntries().Count(), 8u) << s.logText();
    EXPECT_TRUE(s.t.w->QueuePanel().Run().FailedEntries().empty()) << s.logText();
}

// While four files move, the browsing connection is the user's: a folder is
// entered with the Enter key and listed, a folder is made there, and neither
// waits for the run; the run's folder walk happens on transfer connections,
// the local pane stays where the user left it, and every file arrives whole.
TEST(TransferConnections, TheServerIsBrowsedWhileFourFilesMove)
{
    auto all = files(QStringLiteral("忙"), 8, 1000000);  // 10 s each at 100 KB/s
    for (auto& f : files(QStringLiteral("别处"), 3, 1000))
        all.push_back(std::move(f));
    OwnServerRun s(all, 100000);
    TTransferPool* pool = downloadFolder(s, QStringLiteral("忙"), 4);
    ASSERT_TRUE(pool) << s.logText();
    ASSERT_TRUE(WaitFor([&] {
        const auto running = pool->Running();
        return running.size() == 4 &&
               std::all_of(running.begin(), running.end(), [](const TRunningFile& f) { return f.Bytes > 0; });
    }, 20000)) << s.logText();
    EXPECT_EQ(s.t.w->Workflow().State(), SessionState::Idle);
    const QString localDir = s.t.w->LocalPane().Directory();

    TCorvListView* remote = s.t.w->RemotePane().View();
    remote->SetCurrentRow(s.t.row(remote, QStringLiteral("别处")));
    QTest::keyClick(remote->View(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] {
        return s.t.w->RemotePane().Directory().ends_with("/别处/") && s.t.w->Workflow().State() == SessionState::Idle;
    }, 10000)) << s.logText();
    EXPECT_GE(s.t.row(remote, QStringLiteral("文件 2.bin")), 0);
    EXPECT_EQ(s.t.w->QueueRun().State(), SessionState::Downloading);  // listed while the run goes on
    EXPECT_EQ(pool->Running().size(), 4u);

    s.t.w->SetActivePane(remote);
    s.t.prompt.texts = {"新目录"};
    s.t.w->FileCommands().popNewFoldClick();
    ASSERT_TRUE(WaitFor([&] { return s.t.row(remote, QStringLiteral("新目录")) >= 0; }, 10000)) << s.logText();
    EXPECT_TRUE(QFileInfo(s.home + QStringLiteral("/别处/新目录")).isDir());
    EXPECT_EQ(s.t.w->QueueRun().State(), SessionState::Downloading);

    ASSERT_TRUE(s.runEnded(90000)) << s.logText();
    EXPECT_EQ(treeOf(s.local.path() + QStringLiteral("/忙")), treeOf(s.home + QStringLiteral("/忙"))) << s.logText();
    EXPECT_EQ(s.t.w->LocalPane().Directory(), localDir);  // not moved by the run
    EXPECT_TRUE(s.t.w->RemotePane().Directory().ends_with("/别处/"));  // nor the remote pane
    // The run's folder was entered on a transfer connection only.
    const auto log = s.t.log();
    const auto cwdInto = [&](const std::string& prefix) {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0 && l.find("忙") != std::string::npos; });
    };
    EXPECT_FALSE(cwdInto("CWD ")) << s.logText();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.starts_with("[") && l.find("] CWD ") != std::string::npos && l.find("忙") != std::string::npos;
    })) << s.logText();
}

// An sftp:// address in the quick-connect field, against OpenSSH's server:
// the host key is asked about through the prompt (refused: no session;
// trusted: kept), the remote pane lists the folder, a file comes down and
// another goes up through the queue, byte for byte; the browsing session
// moves them (no transfer connections over SFTP yet).
TEST(SftpWindow, AnSftpAddressBrowsesDownloadsAndUploadsThroughTheQueue)
{
    RealServers::OwnSshd server;
    QTemporaryDir remote, local, ssh;
    const QByteArray data = pattern(700000, 11), up = pattern(300000, 12);
    QDir().mkpath(remote.path() + QStringLiteral("/子目录"));
    WriteTestFile(remote.path() + QStringLiteral("/数据.bin"), data);
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("ftptest"), remote.path()});
    WriteTestFile(local.path() + QStringLiteral("/上传.bin"), up);

    QueueWindow t;
    t.w->FTP().SshDir = ssh.path().toStdString();  // never the user's own known_hosts
    t.w->LocalPane().SetDirectory(local.path());
    const QString address =
        QStringLiteral("sftp://ftptest:ftppass@127.0.0.1:%1%2/").arg(server.port).arg(remote.path());
    t.w->QuickConnect().ServerField()->setEditText(address);
    t.w->QuickConnect().Connect();
    ASSERT_TRUE(WaitFor([&] { return t.w->Workflow().State() == SessionState::Disconnected && !t.prompt.asked.empty(); },
                        20000));
    EXPECT_FALSE(t.w->FTP().LoggedIn());

    t.prompt.hostKey = true;
    t.w->QuickConnect().ServerField()->setEditText(address);
    t.w->QuickConnect().Connect();
    ASSERT_TRUE(t.idle()) << t.logText();
    EXPECT_TRUE(t.w->FTP().Sftp);
    EXPECT_EQ(t.w->RemotePane().Directory(), remote.path().toStdString() + "/");
    TCorvListView* pane = t.w->RemotePane().View();
    const int row = t.row(pane, QStringLiteral("数据.bin"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(pane->Size(row), data.size());
    EXPECT_EQ(pane->Kind(t.row(pane, QStringLiteral("子目录"))), rkFolder);

    pane->ClearSelection();
    pane->SetSelected(row, true);
    t.w->QueuePanel().mnuDownloadClick();
    ASSERT_TRUE(WaitFor([&] { return RunOver(*t.w); }, 30000));
    EXPECT_EQ(ReadTestFile(local.path() + QStringLiteral("/数据.bin")), data.toStdString());

    t.w->LocalPane().List();
    t.w->LocalPane().View()->ClearSelection();
    t.w->LocalPane().View()->SetSelected(t.row(t.w->LocalPane().View(), QStringLiteral("上传.bin")), true);
    t.w->QueuePanel().mnuUploadClick("子目录");
    ASSERT_TRUE(WaitFor([&] { return RunOver(*t.w); }, 30000));
    EXPECT_EQ(ReadTestFile(remote.path() + QStringLiteral("/子目录/上传.bin")), up.toStdString());
    EXPECT_TRUE(t.w->QueuePanel().Run().FailedEntries().empty());
}

class SftpDrop : public ::testing::TestWithParam<int> {};

// The server is killed in the middle of a file (sshd and its sessions, as a
// crash would) and comes back: the run logs in again, goes on from what
// arrived and ends with the file whole; on the browsing session alone (1)
// and on transfer connections (2). The limit slows the file so the kill
// falls in its middle.
TEST_P(SftpDrop, AServerKilledMidFileIsResumedWhenItIsBack)
{
    RealServers::OwnSshd server;
    QTemporaryDir remote, local, ssh;
    const QByteArray data = pattern(12'000'000, 13);
    WriteTestFile(remote.path() + QStringLiteral("/大.bin"), data);
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("ftptest"), remote.path()});

    QueueWindow t;
    t.w->Settings().MaxTransfers = GetParam();
    t.w->Settings().DownloadLimit = 3072;
    t.w->Settings().Retry = 5;
    t.w->Settings().RetryDelay = 1;
    t.w->Settings().RestoreState = false;  // log in again at once, not after a minute
    t.w->LocalPane().SetDirectory(local.path());
    ASSERT_TRUE(t.sftpLogin(server.port, remote.path(), ssh.path()));
    t.w->RemotePane().View()->SetSelected(t.row(t.w->RemotePane().View(), QStringLiteral("大.bin")), true);
    t.w->QueuePanel().mnuDownloadClick();
    const QString target = local.path() + QStringLiteral("/大.bin");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(target).size() > 2'000'000; }, 20000)) << t.logText();
    server.kill();
    const qint64 arrived = QFileInfo(target).size();
    server.restart(false);
    ASSERT_TRUE(WaitFor([&] { return RunOver(*t.w); }, 60000)) << t.logText();
    EXPECT_EQ(ReadTestFile(target), data.toStdString()) << t.logText();
    EXPECT_TRUE(t.w->QueuePanel().Run().FailedEntries().empty()) << t.logText();
    // Resumed, not fetched again from the start.
    const std::string log = t.logText();
    const size_t at = log.find("字节续传");
    ASSERT_NE(at, std::string::npos) << log;
    const size_t from = log.rfind("从第 ", at);
    EXPECT_GE(std::stoll(log.substr(from + std::string("从第 ").size())), arrived / 2) << log;
}

INSTANTIATE_TEST_SUITE_P(Connections, SftpDrop, ::testing::Values(1, 2));

// The window's file commands over SFTP, as over FTP: a new folder, rename,
// delete, permissions (0604 on disk), edit (the changed copy goes back) and
// view; the tools menu says raw and custom commands are not there, and the
// raw command's key only says so in the log. The browse window walks the
// same server on a second SFTP session.
TEST(SftpWindow, FileCommandsViewEditAndTheBrowseWindow)
{
    RealServers::OwnSshd server;
    QTemporaryDir remote, ssh;
    WriteTestFile(remote.path() + QStringLiteral("/notes.txt"), "alpha\n");
    WriteTestFile(remote.path() + QStringLiteral("/old.txt"), "o");
    WriteTestFile(remote.path() + QStringLiteral("/gone.txt"), "g");
    QDir().mkpath(remote.path() + QStringLiteral("/sub"));
    WriteTestFile(remote.path() + QStringLiteral("/sub/inner.txt"), "inner\n");
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("ftptest"), remote.path()});

    QueueWindow t;
    TfrmMain& w = *t.w;
    ASSERT_TRUE(t.sftpLogin(server.port, remote.path(), ssh.path()));
    TCorvListView* pane = w.RemotePane().View();
    w.SetActivePane(pane);
    const auto select = [&](const QString& name) {
        pane->SelectWhere([&](int r) { return pane->Text(r, 0) == name; });
    };

    t.prompt.texts = {"新目录"};
    w.FileCommands().popNewFoldClick();
    ASSERT_TRUE(t.idle()) << t.logText();
    EXPECT_TRUE(QFileInfo(remote.path() + QStringLiteral("/新目录")).isDir());
    EXPECT_GE(t.row(pane, QStringLiteral("新目录")), 0);

    t.prompt.texts = {"新.txt"};
    select(QStringLiteral("old.txt"));
    w.FileCommands().popRenameClick();
    ASSERT_TRUE(t.idle()) << t.logText();
    EXPECT_TRUE(QFileInfo::exists(remote.path() + QStringLiteral("/新.txt")));
    EXPECT_GE(t.row(pane, QStringLiteral("新.txt")), 0);

    t.prompt.confirm = true;
    select(QStringLiteral("gone.txt"));
    w.FileCommands().popDeleteClick();
    ASSERT_TRUE(t.idle()) << t.logText();
    EXPECT_FALSE(QFileInfo::exists(remote.path() + QStringLiteral("/gone.txt")));

    t.prompt.texts = {"604"};
    select(QStringLiteral("新.txt"));
    w.FileCommands().popCHMODClick();
    ASSERT_TRUE(t.idle()) << t.logText();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(remote.path() + QStringLiteral("/新.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);

    w.FileCommands().RunEditor = [](const QString& file) {
        WriteTestFile(file, "alpha\nGAMMA\n");
        return true;
    };
    select(QStringLiteral("notes.txt"));
    w.FileCommands().popEditClick();
    ASSERT_TRUE(
        WaitFor([&] { return ReadTestFile(remote.path() + QStringLiteral("/notes.txt")) == "alpha\nGAMMA\n"; }, 20000))
        << t.logText();
    ASSERT_TRUE(t.idle());
    QStringList viewed;
    w.FileCommands().LaunchProgram = [&](const QString&, const QStringList& args) {
        viewed << QString::fromStdString(ReadTestFile(args.back()));
        return true;
    };
    w.Settings().Viewer = "myviewer";
    select(QStringLiteral("notes.txt"));  // the listing after the upload chose nothing
    w.FileCommands().popViewClick();
    ASSERT_TRUE(WaitFor([&] { return !viewed.isEmpty(); }, 20000)) << t.logText();
    EXPECT_EQ(viewed.front().remove(QLatin1Char('\r')), QStringLiteral("alpha\nGAMMA\n"));

    // Raw and custom commands: the menu says they are not there.
    QMenu* tools = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == QStringLiteral("工具(&O)"))
            tools = a->menu();
    ASSERT_NE(tools, nullptr);
    Q_EMIT tools->aboutToShow();
    bool rawSaysSo = false;
    for (QAction* a : tools->actions())
        if (a->text().startsWith(QStringLiteral("原始命令")))
            rawSaysSo = a->text().contains(QStringLiteral("SFTP 连接没有")) && !a->isEnabled();
    EXPECT_TRUE(rawSaysSo);
    Q_EMIT tools->aboutToHide();
    t.prompt.texts = {"NOOP"};
    w.FileCommands().mnuRawCmdClick();
    EXPECT_EQ(t.prompt.texts.size(), 1u);  // not even asked
    EXPECT_NE(t.logText().find("SFTP 连接没有原始命令"), std::string::npos);

    // The browse window: its own SFTP session, into "sub" and a file viewed.
    w.SiteCommands().mnuBrowseServerClick();
    QPointer<TfrmBrowseServer> b = w.SiteCommands().BrowseWindow();
    ASSERT_TRUE(b);
    ASSERT_TRUE(WaitFor([&] { return b->IsLoggedIn() && !b->Busy(); }, 20000)) << t.logText();
    int sub = -1;
    for (int r = 0; r < b->Browse->RowCount(); ++r)
        if (b->Browse->Text(r, 0) == QStringLiteral("sub"))
            sub = r;
    ASSERT_GE(sub, 0);
    b->BrowseDblClick(sub);
    ASSERT_TRUE(
        WaitFor([&] { return !b->Busy() && b->CurrentPath() == remote.path().toStdString() + "/sub/"; }, 20000));
    QString browsed;
    b->RunViewer = [&](const QString& file) { browsed = QString::fromStdString(ReadTestFile(file)); };
    b->Browse->SelectWhere([&](int r) { return b->Browse->Text(r, 0) == QStringLiteral("inner.txt"); });
    b->mnuViewClick();
    ASSERT_TRUE(WaitFor([&] { return !browsed.isEmpty(); }, 20000));
    EXPECT_EQ(browsed, QStringLiteral("inner\n"));
    EXPECT_EQ(w.RemotePane().Directory(), remote.path().toStdString() + "/");  // the main session stayed
    b->close();
}
