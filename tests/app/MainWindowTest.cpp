// The real main window under the offscreen platform, against real servers:
// the quick-connect forms, the log and status texts, the history, and a
// screenshot to look at.
#include "RealServers.h"
#include "ScriptServer.h"
#include "MenuItem.h"
#include "TestSupport.h"
#include "app/DataDirectory.h"
#include "widgets/ListingRows.h"
#include "app/Main.h"
#include "dialogs/MessageWindow.h"
#include "widgets/QueueView.h"
#include "widgets/corvview.h"
#include "console/cxGraphics.h"
#include "net/EventDispatch.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenuBar>
#include <QMenu>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <cmath>
#include <csignal>
#include <numeric>
#include <set>

namespace {

// Answers no to everything: a test never waits on a real dialog.
struct DecliningPrompt : IPrompt {
    std::vector<std::string> messages;
    void ShowMessage(MessageKind, const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string& text) override
    {
        messages.push_back(text);
        return false;
    }
};

struct Window {
    QTemporaryDir data;
    DecliningPrompt declining;
    std::unique_ptr<TfrmMain> w;
    Window()
    {
        w = std::make_unique<TfrmMain>(data.path() + QStringLiteral("/"));
        w->SetPrompt(&declining);
        w->show();
    }
    void connectTo(const QString& server)
    {
        w->QuickConnect().ServerField()->setEditText(server);
        w->QuickConnect().Connect();
    }
    bool waitIdle()
    {
        return WaitFor([&] { return w->Workflow().State() == SessionState::Idle; }, 20000);
    }
    std::vector<std::string> log() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < w->Memo1()->LineCount(); ++i)
            out.push_back(w->Memo1()->GetLineText(i).toStdString());
        return out;
    }
    int logIndex(const std::string& text) const
    {
        const auto l = log();
        auto it = std::find(l.begin(), l.end(), text);
        return it == l.end() ? -1 : static_cast<int>(it - l.begin());
    }
    // How many listings the server was asked for.
    long listings() const
    {
        const auto l = log();
        return std::count(l.begin(), l.end(), std::string("LIST")) + std::count(l.begin(), l.end(), std::string("MLSD"));
    }
    QStringList remoteNames() const
    {
        QStringList names;
        for (int i = 0; i < w->RemotePane().View()->RowCount(); ++i)
            if (w->RemotePane().View()->Text(i, 0) != QLatin1String(".."))
                names << w->RemotePane().View()->Text(i, 0);
        names.sort();
        return names;
    }
};

}  // namespace

TEST(MainWindow, QuickConnectWithUserPasswordAndPortListsTheServer)
{
    Window t;
    const QString port = QString::number(RealServers::vsftpd().port);
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:") + port);
    // Busy while connecting: hourglasses over the panes, the path box off.
    EXPECT_EQ(t.w->RemotePane().View()->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(t.w->LocalPane().View()->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(t.w->RemotePane().PathBox()->isEnabled());
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->RemotePane().View()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(t.w->RemotePane().PathBox()->isEnabled());
    EXPECT_EQ(t.w->QuickConnect().ServerField()->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(t.w->QuickConnect().UserField()->text(), QStringLiteral("ftptest"));
    EXPECT_EQ(t.w->QuickConnect().PortField()->text(), port);
    EXPECT_TRUE(t.remoteNames().contains(QStringLiteral("hello.txt")));
    EXPECT_TRUE(t.remoteNames().contains(QStringLiteral("子目录")));
    EXPECT_EQ(t.w->StatusLine().Panel(0)->text(), QStringLiteral("空闲 (00:00)"));
    EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Corvyne 2.7.5 - 127.0.0.1"));

    const int attempt = t.logIndex("连接到 127.0.0.1, 端口 " + port.toStdString() + " (#1) ");
    const int connected = t.logIndex("已连接.  正等待响应.");
    const int user = t.logIndex("USER ftptest");
    const int pass = t.logIndex("PASS xxxxxx");
    const int greeting = t.logIndex("220 (vsFTPd 3.0.3)");
    ASSERT_GE(attempt, 0);
    EXPECT_LT(attempt, connected);
    EXPECT_LT(connected, greeting);
    EXPECT_LT(greeting, user);
    EXPECT_LT(user, pass);
    EXPECT_EQ(t.w->Memo1()->LineColour(user), QColor(0, 128, 0));      // commands green
    EXPECT_EQ(t.w->Memo1()->LineColour(greeting), QColor(0, 0, 128));  // replies navy
    for (const std::string& line : t.log())
        EXPECT_EQ(line.find("ftppass"), std::string::npos) << line;
    EXPECT_EQ(t.w->QuickConnect().ServerField()->count(), 1);
    EXPECT_EQ(t.w->QuickConnect().ServerField()->itemText(0), QStringLiteral("127.0.0.1:ftptest:********:") + port);

    t.w->QuickConnect().Disconnect();
    EXPECT_EQ(t.w->Workflow().State(), SessionState::Disconnected);
    EXPECT_EQ(t.w->StatusLine().Panel(0)->text(), QStringLiteral("没有连接"));
    EXPECT_EQ(t.w->RemotePane().View()->RowCount(), 0);
    EXPECT_GE(t.logIndex("从服务器断开."), 0);

    // The history item logs in again with its stored password.
    t.w->QuickConnect().ServerField()->setCurrentIndex(0);
    EXPECT_EQ(t.w->QuickConnect().PasswordField()->text(), QStringLiteral("********"));
    t.w->QuickConnect().Connect();
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->FTP().UserPassword, "ftppass");
    EXPECT_EQ(t.w->QuickConnect().ServerField()->count(), 1);  // the same entry: nothing new
}

TEST(MainWindow, AnonymousHostPortAndAnFtpAddress)
{
    Window t;
    const QString port = QString::number(RealServers::pyftpdlib().port);
    // Typed into the server field, then Enter.
    t.w->QuickConnect().ServerField()->setFocus();
    QTest::keyClicks(t.w->QuickConnect().ServerField()->lineEdit(), QStringLiteral("127.0.0.1:") + port);
    QTest::keyClick(t.w->QuickConnect().ServerField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->FTP().UserName, "anonymous");
    EXPECT_EQ(t.w->FTP().UserPassword, t.w->Settings().Email);
    EXPECT_EQ(t.remoteNames(), QStringList{QStringLiteral("pub")});

    t.w->QuickConnect().Disconnect();
    t.connectTo(QStringLiteral("ftp://ftptest:ftppass@127.0.0.1:%1/子目录").arg(port));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->FTP().UserName, "ftptest");
    EXPECT_EQ(t.w->FTP().InitialDirectory, "/子目录");
    ASSERT_EQ(t.w->RemotePane().View()->RowCount(), 2);
    EXPECT_EQ(t.w->RemotePane().View()->Text(0, 0), QStringLiteral(".."));
    EXPECT_EQ(t.w->RemotePane().View()->Text(1, 0), QStringLiteral("深层"));
    EXPECT_EQ(t.w->RemotePane().Directory(), "/子目录/");
}

TEST(MainWindow, AFailedConnectEndsDisconnectedWithItsLogLine)
{
    Window t;
    const RefusingPort refusing;
    const quint16 closed = refusing.port();
    t.w->Settings().Retry = 1;
    t.connectTo(QStringLiteral("127.0.0.1:%1").arg(closed));
    ASSERT_TRUE(WaitFor([&] { return t.logIndex("错误: 连接被拒绝") >= 0; }));
    EXPECT_EQ(t.w->Memo1()->LineColour(t.logIndex("错误: 连接被拒绝")), QColor(255, 0, 0));
    EXPECT_EQ(t.w->Workflow().State(), SessionState::Disconnected);
    EXPECT_TRUE(t.w->QuickConnect().ConnectButton()->isEnabled());
}

TEST(MainWindow, LocalPaneCountLineAndColumnSorting)
{
    Window t;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    for (auto [name, size] : {std::pair{"big.bin", 1000}, {"small.txt", 24}}) {
        WriteTestFile(dir.filePath(QString::fromLatin1(name)), QByteArray(size, 'x'));
    }
    t.w->LocalPane().SetDirectory(dir.path());
    EXPECT_EQ(t.w->LocalPane().CountLine()->text(), QStringLiteral("1 文件夹, 2  文件, 1,024  字节 已列表 [*.*]"));
    EXPECT_TRUE(t.w->LocalPane().PathBox()->currentData().toString().endsWith(dir.path() + QStringLiteral("/")));
    auto order = [&] {
        QStringList n;
        for (int i = 0; i < t.w->LocalPane().View()->RowCount(); ++i)
            n << t.w->LocalPane().View()->Text(i, 0);
        return n;
    };
    EXPECT_EQ(order(), (QStringList{"..", "folder", "big.bin", "small.txt"}));
    t.w->LocalPane().View()->ColumnClick(1);  // sizes: small to large, folders first
    EXPECT_EQ(order(), (QStringList{"..", "folder", "small.txt", "big.bin"}));
    t.w->LocalPane().View()->ColumnClick(1);  // and back
    EXPECT_EQ(order(), (QStringList{"..", "folder", "big.bin", "small.txt"}));
    t.w->LocalPane().View()->SetSelected(2, true);
    t.w->LocalPane().View()->SetSelected(1, true);
    EXPECT_EQ(t.w->LocalPane().CountLine()->text(), QStringLiteral("1 文件夹, 1 文件 已选定 [1,000 字节]"));
    t.w->LocalPane().View()->ClearSelection();
    t.w->LocalPane().View()->EmitDoubleClick(1);
    EXPECT_EQ(t.w->LocalPane().Directory(), dir.path() + QStringLiteral("/folder/"));
    t.w->LocalPane().View()->EmitDoubleClick(0);  // ".."
    EXPECT_EQ(t.w->LocalPane().Directory(), dir.path() + QStringLiteral("/"));

    // The folder shown is removed: a refresh falls back to the start folder
    // of the settings (written without its "/"), and entering a folder there
    // goes into it, not beside it.
    t.w->Settings().Path = dir.path().toStdString();
    t.w->LocalPane().SetDirectory(dir.filePath(QStringLiteral("folder")));
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("folder"))).removeRecursively());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("inner")));
    t.w->LocalPane().List();
    EXPECT_EQ(t.w->LocalPane().Directory(), dir.path() + QStringLiteral("/"));
    EXPECT_FALSE(t.w->LocalPane().PathBox()->currentText().isEmpty());
    for (int i = 0; i < t.w->LocalPane().View()->RowCount(); ++i)
        if (t.w->LocalPane().View()->Text(i, 0) == QStringLiteral("inner"))
            t.w->LocalPane().View()->EmitDoubleClick(i);
    EXPECT_EQ(t.w->LocalPane().Directory(), dir.path() + QStringLiteral("/inner/"));
}

TEST(MainWindow, RemoteNavigationByDoubleClick)
{
    Window t;
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::pyftpdlib().port));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->RemotePane().Directory(), "/");
    // No ".." at the root (folders first: "link", a link to a folder that
    // MLSD names a folder, and "子目录").
    EXPECT_NE(t.w->RemotePane().View()->Text(0, 0), QStringLiteral(".."));
    const int sub = t.w->RemotePane().View()->RowNamed(QStringLiteral("子目录"));
    ASSERT_GE(sub, 0);
    t.w->RemotePane().View()->EmitDoubleClick(sub);
    ASSERT_TRUE(
        WaitFor([&] { return t.w->RemotePane().Directory() == "/子目录/" && t.w->Workflow().State() == SessionState::Idle; }));
    ASSERT_EQ(t.w->RemotePane().View()->Text(0, 0), QStringLiteral(".."));
    ASSERT_EQ(t.w->RemotePane().PathBox()->count(), 2);
    EXPECT_EQ(t.w->RemotePane().PathBox()->itemText(0), QStringLiteral("/子目录/"));
    EXPECT_TRUE(t.w->RemotePane().PathBox()->isEnabled());
    // Back up through the path box.
    t.w->RemotePane().PathBox()->setCurrentIndex(1);
    Q_EMIT t.w->RemotePane().PathBox()->activated(1);
    ASSERT_TRUE(
        WaitFor([&] { return t.w->RemotePane().Directory() == "/" && t.w->Workflow().State() == SessionState::Idle; }));
    EXPECT_TRUE(t.remoteNames().contains(QStringLiteral("hello.txt")));
    EXPECT_EQ(t.w->RemotePane().CountLine()->text().right(9), QStringLiteral("已列表 [*.*]"));
    const QString rootCount = t.w->RemotePane().CountLine()->text();

    // The box keeps every folder visited in the session, the newest on top.
    auto go = [&](const std::string& dir) {
        t.w->Workflow().ChangeRemoteDirectory(dir);
        return WaitFor([&] { return t.w->RemotePane().Directory() == dir && t.w->Workflow().State() == SessionState::Idle; });
    };
    ASSERT_TRUE(go("/子目录/深层/"));
    ASSERT_TRUE(go("/"));
    QStringList items;
    for (int i = 0; i < t.w->RemotePane().PathBox()->count(); ++i)
        items << t.w->RemotePane().PathBox()->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("/子目录/深层/"), QStringLiteral("/子目录/"), QStringLiteral("/")}));
    EXPECT_EQ(t.w->RemotePane().PathBox()->currentText(), QStringLiteral("/"));

    // Without automatic refresh a change shows the new folder in the box and
    // the empty pane's count line, not the old folder's.
    t.w->Settings().AutoRefresh = false;
    ASSERT_TRUE(go("/子目录/"));
    EXPECT_EQ(t.w->RemotePane().PathBox()->currentText(), QStringLiteral("/子目录/"));
    EXPECT_EQ(t.w->RemotePane().View()->RowCount(), 0);
    EXPECT_NE(t.w->RemotePane().CountLine()->text(), rootCount);
    t.w->RemotePane().Refresh();
    ASSERT_TRUE(t.waitIdle());
    t.w->Settings().AutoRefresh = true;
    ASSERT_TRUE(go("/"));

    // The address of a file, for the clipboard.
    for (int i = 0; i < t.w->RemotePane().View()->RowCount(); ++i)
        t.w->RemotePane().View()->SetSelected(i, t.w->RemotePane().View()->Text(i, 0) == QStringLiteral("hello.txt"));
    t.w->RemotePane().CopyAddress(true);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("ftp://127.0.0.1:%1/hello.txt\r\n").arg(RealServers::pyftpdlib().port));
}

TEST(MainWindow, LeavingALinkGoesBackToWhereTheLinkIs)
{
    Window t;
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::vsftpd().port));
    ASSERT_TRUE(t.waitIdle());
    const std::string home = t.w->RemotePane().Directory();
    int link = -1;
    for (int i = 0; i < t.w->RemotePane().View()->RowCount(); ++i)
        if (t.w->RemotePane().View()->Text(i, 0) == QStringLiteral("link"))
            link = i;
    ASSERT_GE(link, 0);
    EXPECT_EQ(t.w->RemotePane().View()->Kind(link), rkLink);
    t.w->RemotePane().View()->EmitDoubleClick(link);
    // vsftpd names the target's real path.
    ASSERT_TRUE(WaitFor([&] {
        return t.w->RemotePane().Directory() == home + "子目录/深层/" && t.w->Workflow().State() == SessionState::Idle;
    }));
    t.w->RemotePane().View()->EmitDoubleClick(0);  // ".."
    ASSERT_TRUE(
        WaitFor([&] { return t.w->RemotePane().Directory() == home && t.w->Workflow().State() == SessionState::Idle; }));
}

TEST(MainWindow, RevisitedDirectoriesComeFromTheCacheAndRefreshLists)
{
    Window t;
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::pyftpdlib().port));
    ASSERT_TRUE(t.waitIdle());
    auto enter = [&](int row, const std::string& dir) {
        t.w->RemotePane().View()->EmitDoubleClick(row);
        return WaitFor([&] { return t.w->RemotePane().Directory() == dir && t.w->Workflow().State() == SessionState::Idle; });
    };
    EXPECT_EQ(t.listings(), 1);
    ASSERT_TRUE(enter(t.w->RemotePane().View()->RowNamed(QStringLiteral("子目录")), "/子目录/"));
    EXPECT_EQ(t.listings(), 2);
    ASSERT_TRUE(enter(0, "/"));  // ".." back to the root: from the cache
    EXPECT_EQ(t.listings(), 2);
    EXPECT_TRUE(t.remoteNames().contains(QStringLiteral("hello.txt")));
    EXPECT_EQ(t.w->ListingCache().Count(), 2u);

    t.w->RemotePane().Refresh();  // refresh always lists
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.listings(), 3);

    // A cache file that vanished is dropped and the directory listed again.
    QFile::remove(t.w->ListingCache().Find("/子目录/"));
    ASSERT_TRUE(enter(t.w->RemotePane().View()->RowNamed(QStringLiteral("子目录")), "/子目录/"));
    EXPECT_EQ(t.listings(), 4);

    const QString file = t.w->ListingCache().Find("/");
    ASSERT_FALSE(file.isEmpty());
    t.w->QuickConnect().Disconnect();
    EXPECT_EQ(t.w->ListingCache().Count(), 0u);
    EXPECT_FALSE(QFile::exists(file));
}

namespace {
struct RecordingPrompt : IPrompt {
    std::vector<std::string> messages;
    std::vector<std::string> texts;  // answers to AskText, in order
    bool answer = false;
    std::string challenge;
    bool AskLogin(LoginRequest& request) override
    {
        challenge = request.challenge;
        request.password = "ONE TIME";
        return request.mode == LoginRequest::Challenge;
    }
    std::string printFile;
    bool AskPrinter(PrinterChoice& choice) override
    {
        choice.outputFile = printFile;
        return !printFile.empty();
    }
    std::string savePath;
    bool AskSaveFile(const std::string& title, const std::string&, std::string& path) override
    {
        messages.push_back(title);
        path = savePath;
        return !savePath.empty();
    }
    bool AskText(const std::string& title, const std::string&, std::string& text) override
    {
        messages.push_back(title);
        if (texts.empty())
            return false;
        text = texts.front();
        texts.erase(texts.begin());
        return true;
    }
    void ShowMessage(MessageKind, const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string& text) override
    {
        messages.push_back(text);
        return answer;
    }
};
}  // namespace

TEST(MainWindow, FirstRunThenTheSavedLayoutIsRestored)
{
    QTemporaryDir data;
    const QString dir = data.path() + QStringLiteral("/");
    {
        TfrmMain first(dir);
        EXPECT_TRUE(first.FirstRun());
        first.show();
        EXPECT_TRUE(first.isMaximized());  // WindowState 3 by default
        EXPECT_NEAR(first.findChild<QSplitter*>(QStringLiteral("MiddleSplitter"))->sizes().value(1), first.findChild<QSplitter*>(QStringLiteral("MiddleSplitter"))->width() / 2, 8);  // halves
        first.close();
    }
    TIniFile saved((dir + QStringLiteral("corvyne.ini")).toStdString());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.ReadString("Setup", "Version"), "2.7.5");
    EXPECT_GT(saved.ReadInteger("Setup", "RemoteSize", 0), 0);
    // A layout as a user left it: a normal window, the queue hidden.
    saved.WriteInteger("Setup", "WindowState", 1);
    saved.WriteInteger("Setup", "Left", 30);
    saved.WriteInteger("Setup", "Top", 40);
    saved.WriteInteger("Setup", "Width", 700);
    saved.WriteInteger("Setup", "Height", 500);
    saved.WriteBool("Setup", "QueueVisible", false);
    saved.WriteBool("Setup", "ShowInfoPanel", false);
    saved.WriteInteger("Setup", "SortRemoteColumn", 2);
    ASSERT_TRUE(saved.Save());
    TfrmMain second(dir);
    EXPECT_FALSE(second.FirstRun());
    second.show();
    EXPECT_FALSE(second.isMaximized());
    EXPECT_EQ(second.geometry().width(), 700);
    EXPECT_EQ(second.geometry().height(), 500);
    EXPECT_FALSE(second.QueuePanel().View()->isVisible());
    EXPECT_FALSE(second.QuickConnect().InfoVisible());
    EXPECT_EQ(second.RemotePane().View()->SortColumn(), 2);
}

// Starting and closing again and again gives back the layout that was read:
// splitter sizes restored before the window has its saved size were rescaled
// by every start.
TEST(MainWindow, StartAndCloseWriteBackTheLayoutTheyRead)
{
    QTemporaryDir data;
    const QString dir = data.path() + QStringLiteral("/");
    WriteTestFile(dir + QStringLiteral("corvyne.ini"),
                  "[Setup]\nVersion=2.7.5\nWindowState=1\nLeft=20\nTop=30\nWidth=1200\nHeight=760\n"
                  "RemoteSize=300\nQueueSize=400\nServerSize=250\n");
    for (int start = 0; start < 4; ++start) {
        {
            TfrmMain w(dir);
            w.show();
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            EXPECT_EQ(w.findChild<QSplitter*>(QStringLiteral("MiddleSplitter"))->sizes().value(1), 300) << start;
            w.close();
        }
        TIniFile saved((dir + QStringLiteral("corvyne.ini")).toStdString());
        ASSERT_TRUE(saved.Load());
        EXPECT_EQ(saved.ReadInteger("Setup", "Width", 0), 1200) << start;
        EXPECT_EQ(saved.ReadInteger("Setup", "Height", 0), 760) << start;
        EXPECT_EQ(saved.ReadInteger("Setup", "RemoteSize", 0), 300) << start;
        EXPECT_EQ(saved.ReadInteger("Setup", "QueueSize", 0), 400) << start;
        EXPECT_EQ(saved.ReadInteger("Setup", "ServerSize", 0), 250) << start;
    }
    // Never shown (a command line that ends before the window appears): the
    // sizes read are the sizes written.
    {
        TfrmMain hidden(dir);
        hidden.close();
    }
    TIniFile saved((dir + QStringLiteral("corvyne.ini")).toStdString());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.ReadInteger("Setup", "RemoteSize", 0), 300);
    EXPECT_EQ(saved.ReadInteger("Setup", "ServerSize", 0), 250);
}

// The settings file is a profile file: what was typed into it while the
// program ran survives the program's close, and so does what a second window
// on the same data folder wrote.
TEST(MainWindow, EditsToTheSettingsFileWhileRunningSurviveTheClose)
{
    QTemporaryDir data;
    const QString dir = data.path() + QStringLiteral("/");
    const QString ini = dir + QStringLiteral("corvyne.ini");
    WriteTestFile(ini, "[Setup]\nVersion=2.7.5\nDelay=30\nWindowState=1\n");
    auto first = std::make_unique<TfrmMain>(dir);
    first->show();
    auto second = std::make_unique<TfrmMain>(dir);
    TIniFile hand(ini.toStdString());
    ASSERT_TRUE(hand.Load());
    hand.WriteInteger("Setup", "Delay", 99);
    hand.WriteString("Hand", "made", "yes");
    ASSERT_TRUE(hand.Save());
    second->SettingsFile().WriteString("Setup", "Viewer", "less");
    first->close();
    first.reset();
    second->close();
    second.reset();
    TIniFile saved(ini.toStdString());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.ReadInteger("Setup", "Delay", 0), 99);
    EXPECT_EQ(saved.ReadString("Hand", "made"), "yes");
    EXPECT_EQ(saved.ReadString("Setup", "Viewer"), "less");
    EXPECT_GT(saved.ReadInteger("Setup", "RemoteSize", 0), 0);
}

TEST(MainWindow, ClosingQuestionsAndTheCrashLog)
{
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    t.w->QueueEntries().Append({TEntryKind::DownloadFile, "/a.txt", 1, "/tmp/a.txt"});
    EXPECT_FALSE(t.w->close());  // No keeps the window
    EXPECT_EQ(prompt.messages.back(), "仍有文件在传输队列中.  你确定要退出吗?");
    EXPECT_TRUE(t.w->isVisible());

    HandleApplicationException(std::make_exception_ptr(std::runtime_error("boom in a handler")));
    QFile log(t.data.path() + QStringLiteral("/error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("生成日志文件: ")));
    EXPECT_EQ(lines[1], QStringLiteral("E = boom in a handler"));
    EXPECT_EQ(lines[2], QStringLiteral("V = 2.7.5.610"));
    EXPECT_EQ(lines[3], QStringLiteral("CS = 0"));
    EXPECT_EQ(lines[4], QStringLiteral("LC = 0"));
    EXPECT_EQ(lines[5], QStringLiteral("ST = "));
    EXPECT_NE(prompt.messages.back().find("error.log\" 已被创建并包含此错误信息."), std::string::npos);
    EXPECT_TRUE(t.w->isVisible());  // the program goes on

    prompt.answer = true;
    EXPECT_TRUE(t.w->close());
}

TEST(MainWindow, FiltersGroupSelectFindAndKeys)
{
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("docs"));
    for (const char* name : {"a.txt", "b.TXT", "c.bin", "readme"})
        WriteTestFile(dir.filePath(QString::fromLatin1(name)), {});
    t.w->LocalPane().SetDirectory(dir.path() + QStringLiteral("/docs"));
    auto names = [&] {
        QStringList n;
        for (int i = 0; i < t.w->LocalPane().View()->RowCount(); ++i)
            n << t.w->LocalPane().View()->Text(i, 0);
        return n;
    };
    // Backspace goes to the parent.
    t.w->LocalPane().View()->setFocus();
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(t.w->LocalPane().View()->View(), &back);
    EXPECT_EQ(t.w->LocalPane().Directory(), dir.path() + QStringLiteral("/"));

    prompt.texts = {"*.txt"};
    t.w->LocalPane().AskFilter();
    EXPECT_EQ(names(), (QStringList{"..", "docs", "a.txt", "b.TXT"}));  // folders still shown
    EXPECT_TRUE(t.w->LocalPane().CountLine()->text().endsWith(QStringLiteral("[*.txt]")));
    MenuItem(*t.w, "目录(&D)", "过滤目录(&D)")->trigger();
    EXPECT_EQ(names(), (QStringList{"..", "a.txt", "b.TXT"}));
    MenuItem(*t.w, "目录(&D)", "过滤目录(&D)")->trigger();
    prompt.texts = {""};
    t.w->LocalPane().AskFilter();
    EXPECT_EQ(t.w->LocalPane().Filter(), QStringLiteral("*.*"));

    prompt.texts = {"*.txt"};
    t.w->LocalPane().AskGroupSelect();
    EXPECT_EQ(t.w->LocalPane().View()->SelectedRows().size(), 2);
    prompt.texts = {"README"};
    t.w->LocalPane().AskGroupSelect();
    ASSERT_EQ(t.w->LocalPane().View()->SelectedRows().size(), 1);
    EXPECT_EQ(t.w->LocalPane().View()->Text(t.w->LocalPane().View()->SelectedRows().front(), 0), QStringLiteral("readme"));

    prompt.texts = {"."};
    t.w->LocalPane().AskFind();
    ASSERT_EQ(t.w->LocalPane().View()->SelectedRows().size(), 1);
    EXPECT_EQ(t.w->LocalPane().View()->Text(t.w->LocalPane().View()->SelectedRows().front(), 0), QStringLiteral(".."));
    EXPECT_TRUE(t.w->LocalPane().FindNext());
    EXPECT_EQ(t.w->LocalPane().View()->Text(t.w->LocalPane().View()->SelectedRows().front(), 0), QStringLiteral("a.txt"));
    EXPECT_TRUE(t.w->LocalPane().FindNext());
    EXPECT_TRUE(t.w->LocalPane().FindNext());  // c.bin
    EXPECT_TRUE(MenuItem(*t.w, "目录(&D)", "查找下一个(&I)")->isEnabled());
    EXPECT_FALSE(t.w->LocalPane().FindNext());
    EXPECT_FALSE(MenuItem(*t.w, "目录(&D)", "查找下一个(&I)")->isEnabled());
    EXPECT_EQ(prompt.messages.back(), "文件没找到");
}

TEST(MainWindow, AnFtpAddressOnTheClipboardConnects)
{
    Window t;
    ASSERT_EQ(QApplication::activeWindow(), nullptr);  // another program is active
    QApplication::clipboard()->setText(
        QStringLiteral("FTP://ftptest:ftppass@127.0.0.1:%1/子目录/").arg(RealServers::pyftpdlib().port));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->RemotePane().Directory(), "/子目录/");
    // Connected: another address is left alone.
    QApplication::clipboard()->setText(QStringLiteral("ftp://127.0.0.1:1/"));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.w->Workflow().State(), SessionState::Idle);
    EXPECT_EQ(t.w->RemotePane().Directory(), "/子目录/");
}

TEST(MainWindow, SaveTheRemoteListingAndSelectAll)
{
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::pyftpdlib().port));
    ASSERT_TRUE(t.waitIdle());
    QTemporaryDir dir;
    prompt.savePath = dir.filePath(QStringLiteral("listing.txt")).toStdString();
    t.w->RemotePane().AskSaveListing();
    EXPECT_EQ(prompt.messages.back(), "远程目录另存为");
    QFile f(QString::fromStdString(prompt.savePath));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\t\t127.0.0.1\t\t/")));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines.filter(QStringLiteral("hello.txt")).size() == 1);

    t.w->RemotePane().SelectAll();
    EXPECT_EQ(static_cast<int>(t.w->RemotePane().View()->SelectedRows().size()), t.w->RemotePane().View()->RowCount());  // no ".." at the root
    t.w->RemotePane().InvertSelection();
    EXPECT_TRUE(t.w->RemotePane().View()->SelectedRows().empty());
}

TEST(MainWindow, KeepAliveWhileIdle)
{
    Window t;
    t.w->Settings().IdleTime = 1;
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::vsftpd().port));
    ASSERT_TRUE(t.waitIdle());
    ASSERT_TRUE(t.w->Workflow().IdleEnabled);
    ASSERT_TRUE(WaitFor([&] { return t.logIndex("NOOP") >= 0; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return t.logIndex("200 NOOP ok.") >= 0; }, 5000));
    EXPECT_EQ(t.w->Workflow().State(), SessionState::Idle);
    EXPECT_TRUE(t.w->StatusLine().Panel(0)->text().startsWith(QStringLiteral("空闲 (00:0")));
}

TEST(MainWindow, OneTimePasswordChallengeGoesThroughTheLoginPrompt)
{
    ScriptServer server;
    server.addSession({{"220 skey"},
                       {"331 s/key 99 ab12345", "230 ok", "215 UNIX Type: L8", "502 no", "257 \"/\"", "200 ok",
                        "<pasv>", "150 here\n<data:-rw-r--r-- 1 a b 5 Jan 12 2003 otp.txt\\n>\n226 done"}});
    TSiteRecord site;
    site.Name = "OTP";
    site.IP = "127.0.0.1";
    site.Port = std::to_string(server.port());
    site.User = "bob";
    site.Options = "300000000010000";  // position 11: S/Key
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    t.w->Settings().UsePasv = true;
    t.w->Sites().WriteSite(site);
    t.connectTo(QStringLiteral("OTP"));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(prompt.challenge, "s/key 99 ab12345");
    EXPECT_EQ(server.transcript()[1], "PASS ONE TIME");
    EXPECT_EQ(t.remoteNames(), QStringList{QStringLiteral("otp.txt")});
}

TEST(MainWindow, ServerAndDirectoryMessagesInTheMessageWindow)
{
    ScriptServer server;
    server.addSession({{"220-Welcome to the test server\n220-Second line of the greeting\n220 ready"},
                       {"331 pw", "230 ok", "215 UNIX Type: L8", "502 no", "257 \"/\"", "200 ok", "<pasv>",
                        "150 here\n<data:drwxr-xr-x 1 a b 0 Jan 12 2003 sub\\n>\n226 done",
                        // The second listing needs no "TYPE A": the server has it.
                        "250-This directory holds the releases.\n250 ok", "257 \"/sub\"", "<pasv>",
                        "150 here\n<data-close>\n226 done"}});
    Window t;
    t.w->Settings().UsePasv = true;
    t.connectTo(QStringLiteral("127.0.0.1:bob:pw:%1").arg(server.port()));
    ASSERT_TRUE(t.waitIdle());
    ASSERT_TRUE(t.w->MessageWindow());
    EXPECT_EQ(t.w->MessageWindow()->windowTitle(), QStringLiteral("服务器消息"));
    // The greeting's lines before its last one (that one came before the
    // login and closed nothing).
    EXPECT_EQ(t.w->MessageWindow()->Memo1->toPlainText(),
              QStringLiteral("220-Welcome to the test server\n220-Second line of the greeting\n"));

    t.w->RemotePane().View()->EmitDoubleClick(0);
    ASSERT_TRUE(
        WaitFor([&] { return t.w->RemotePane().Directory() == "/sub/" && t.w->Workflow().State() == SessionState::Idle; }));
    ASSERT_TRUE(t.w->MessageWindow());
    EXPECT_EQ(t.w->MessageWindow()->windowTitle(), QStringLiteral("目录信息"));
    EXPECT_EQ(t.w->MessageWindow()->Memo1->toPlainText(),
              QStringLiteral("250-This directory holds the releases.\n250 ok\n"));
    // Ticked and OK: no more directory messages, also after a restart.
    t.w->MessageWindow()->chkOption->setChecked(true);
    t.w->MessageWindow()->btnOKClick();
    EXPECT_FALSE(t.w->Settings().MessageWin);
    TIniFile saved((t.data.path() + QStringLiteral("/corvyne.ini")).toStdString());
    ASSERT_TRUE(saved.Load());
    EXPECT_FALSE(saved.ReadBool("Setup", "MessageWin", true));
}

TEST(MainWindow, HideWithoutANotificationAreaMinimizes)
{
    Window t;
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
    t.w->mnuHideClick();
    EXPECT_TRUE(t.w->isMinimized());
    EXPECT_FALSE(t.w->HiddenToTray());
    t.w->tryRestoreClick();
    EXPECT_FALSE(t.w->isMinimized());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(t.w.get(), &esc);
    EXPECT_TRUE(t.w->isMinimized());
}

// Hidden to the tray: a single click on the icon leaves the window hidden,
// a double click restores it; "退出(&E)" closes without showing the window
// first and saves the layout of a hidden window (the next start maximized).
TEST(MainWindow, TrayClicksAndExitWhileHidden)
{
    Window t;
    t.w->hide();
    t.w->trayActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(t.w->isVisible());
    t.w->trayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(t.w->isVisible());
    t.w->hide();
    struct ShowCounter : QObject {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            shows += e->type() == QEvent::Show;
            return false;
        }
    } counter;
    t.w->installEventFilter(&counter);
    t.w->tryExitClick();
    t.w->removeEventFilter(&counter);
    EXPECT_EQ(counter.shows, 0);
    TIniFile saved((t.data.path() + QStringLiteral("/corvyne.ini")).toStdString());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.ReadInteger("Setup", "WindowState", 0), 2);
}

// The program ended by the session (SIGTERM) or its terminal (SIGHUP) while
// connected: it exits normally, with settings and layout saved and its
// listing-cache files gone.
TEST(MainWindow, TerminationSignalsCloseAsTheUserWould)
{
    for (const int sig : {SIGTERM, SIGHUP}) {
        QTemporaryDir data, tmp;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CORVYNE_EXE),
                {QStringLiteral("--nosplash"), QStringLiteral("DATA=") + data.path(),
                 QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::pyftpdlib().port)});
        ASSERT_TRUE(p.waitForStarted(10000));
        auto cacheFiles = [&] { return QDir(tmp.path()).entryList({QStringLiteral("ftp*")}, QDir::Files); };
        ASSERT_TRUE(WaitFor([&] { return !cacheFiles().isEmpty(); }, 20000)) << "no listing cached";
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(20000)) << sig;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(p.exitCode(), 0) << sig;
        EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(QLatin1Char(',')).toStdString();
        TIniFile saved((data.path() + QStringLiteral("/corvyne.ini")).toStdString());
        ASSERT_TRUE(saved.Load());
        EXPECT_EQ(saved.ReadString("Setup", "Version"), "2.7.5") << sig;
        EXPECT_GT(saved.ReadInteger("Setup", "RemoteSize", 0), 0) << sig;
    }
}

// A dialog open before the main loop runs (the missing data folder's
// message) does not keep SIGTERM from ending the program: quit() alone would
// be lost there, and the main loop would then run for ever.
TEST(MainWindow, TerminationSignalsEndTheProgramWithADialogOpen)
{
    QTemporaryDir home, data;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVYNE_EXE),
            {QStringLiteral("--nosplash"), QStringLiteral("DATA=") + data.filePath(QStringLiteral("missing"))});
    // The default folder is made just before the window and its message:
    // a signal from then on is either handled or kills the process.
    const QString shownWhen = home.filePath(QStringLiteral(".config/corvyne"));
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(shownWhen); }, 20000)) << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const bool ended = p.waitForFinished(20000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
}

// Without HOME (cron, "env -i") the home comes from the password database,
// never "/"; a HOME that is set stays.
TEST(MainWindow, AMissingHomeComesFromThePasswordDatabase)
{
    const QByteArray before = qgetenv("HOME");
    struct Restore {
        QByteArray home;
        ~Restore() { qputenv("HOME", home); }
    } restore{before};
    qunsetenv("HOME");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(EnsureHomeDirectory(), QFile::decodeName(pw->pw_dir));
    EXPECT_EQ(QDir::homePath(), QFile::decodeName(pw->pw_dir));
    qputenv("HOME", "/somewhere/else");
    EXPECT_EQ(EnsureHomeDirectory(), QStringLiteral("/somewhere/else"));
}

TEST(MainWindow, DataDirectoryArgument)
{
    QString error;
    QTemporaryDir dir;
    // The data folder is taken out of the arguments: "host DATA=dir" is a
    // host, "DATA=dir" alone is no command line at all.
    QStringList args{QStringLiteral("127.0.0.1:24321"), QStringLiteral("data=") + dir.path()};
    EXPECT_EQ(ResolveDataDirectory(args, error), dir.path() + QStringLiteral("/"));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(args, QStringList{QStringLiteral("127.0.0.1:24321")});
    EXPECT_EQ(ClassifyCommandLine(args), TCommandLineKind::Host);
    args = QStringList{QStringLiteral("DATA=") + dir.path(), QStringLiteral("DATA=/second")};
    ResolveDataDirectory(args, error);
    EXPECT_TRUE(args.isEmpty());
    EXPECT_EQ(ClassifyCommandLine(args), TCommandLineKind::None);
    args = QStringList{QStringLiteral("DATA=/no/such/dir")};
    const QString fallback = ResolveDataDirectory(args, error);
    EXPECT_EQ(error, QStringLiteral("无效数据路径 \"/no/such/dir\" 被指定在命令行."));
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/corvyne/")));
    EXPECT_EQ(CollectArguments({QStringLiteral("corvyne"), QStringLiteral("/nosplash"), QStringLiteral("/home/x.txt"),
                                QStringLiteral("--nosplash"), QStringLiteral("host")}),
              (QStringList{QStringLiteral("/home/x.txt"), QStringLiteral("host")}));
    // Quoted arguments split at blanks come back whole; nothing is lost.
    EXPECT_EQ(CollectArguments({"corvyne", "\"/tmp/my", "big", "file.txt\"", "\"one\"", "host"}),
              (QStringList{"/tmp/my big file.txt", "one", "host"}));
    EXPECT_EQ(CollectArguments({"corvyne", "a", "\"never", "closed"}), (QStringList{"a", "never closed"}));
}

TEST(MainWindow, CommandLineFormsAndTheHostHandOff)
{
    QTemporaryDir dir;
    const QString queueFile = dir.filePath(QStringLiteral("site.csq"));
    WriteTestFile(queueFile, "[HOSTINFO]\r\nHOST=127.0.0.1\r\n");
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    WriteTestFile(plain, {});
    const std::pair<QStringList, TCommandLineKind> forms[] = {
        {{}, TCommandLineKind::None},
        {{queueFile}, TCommandLineKind::SiteQueueFile},
        {{plain}, TCommandLineKind::LocalFiles},  // no HOST: a file to upload
        {{queueFile, plain}, TCommandLineKind::LocalFiles},
        {{"HOST=127.0.0.1", "GET=a.txt"}, TCommandLineKind::Keywords},
        {{"+script.txt", "x"}, TCommandLineKind::Script},
        {{"./a.txt"}, TCommandLineKind::LocalFiles},
        {{"~/a.txt"}, TCommandLineKind::LocalFiles},
        {{"127.0.0.1:2121"}, TCommandLineKind::Host},
        {{"ftp://user@host/dir/"}, TCommandLineKind::Host},
        {{"host|dir"}, TCommandLineKind::Host},
    };
    for (const auto& [arguments, kind] : forms)
        EXPECT_EQ(ClassifyCommandLine(arguments), kind) << arguments.join(' ').toStdString();

    // A host argument logs in anonymously and lists.
    Window t;
    t.w->HandOffCommandLine({QStringLiteral("127.0.0.1:%1").arg(RealServers::vsftpd().port)});
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->FTP().UserName, "anonymous");
    EXPECT_EQ(t.remoteNames(), QStringList{QStringLiteral("pub")});
    // A script that is not there says so in the log, and the run fails.
    t.w->HandOffCommandLine({QStringLiteral("+no-such-script.txt")});
    EXPECT_GE(t.logIndex("错误: 不能打开脚本文件"), 0);
    EXPECT_NE(t.w->Scripts().ExitStatus(), 0);
}

TEST(MainWindow, ASiteWithItsOptionsAndTheProxies)
{
    Window t;
    TSiteRecord site;
    site.Name = "Test Site";
    site.IP = "127.0.0.1";
    site.Port = std::to_string(RealServers::pyftpdlib().port);
    site.User = RealServers::User;
    site.SetPassword(RealServers::Password);
    site.RemoteDir = "/子目录";
    site.Options = "100000021100000";  // binary, server type index 2, passive on
    // The site's own local folder and filters take effect at connect.
    QTemporaryDir localDir;
    WriteTestFile(localDir.filePath(QStringLiteral("keep.txt")), "k");
    WriteTestFile(localDir.filePath(QStringLiteral("skip.log")), "s");
    site.LocalDir = localDir.path().toStdString();
    site.LocalFilter = "*.txt";
    site.RemoteFilter = "*hello*";
    t.w->Sites().WriteSite(site);
    t.connectTo(QStringLiteral("Test Site"));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(QDir(t.w->LocalPane().Directory()), QDir(localDir.path()));
    QStringList local;
    for (int i = 0; i < t.w->LocalPane().View()->RowCount(); ++i)
        local << t.w->LocalPane().View()->Text(i, 0);
    EXPECT_TRUE(local.contains(QStringLiteral("keep.txt"))) << local.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(local.contains(QStringLiteral("skip.log")));
    EXPECT_EQ(t.w->Workflow().CurrentSite, "Test Site");
    EXPECT_EQ(t.w->FTP().ServerType, ftpstRedhat);  // index 2 is the enumeration value 3
    EXPECT_FALSE(t.w->FTP().ServerDetect);
    EXPECT_TRUE(t.w->FTP().UsePasv);
    EXPECT_EQ(t.w->RemotePane().Directory(), "/子目录/");
    EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Corvyne 2.7.5 - Test Site"));
    EXPECT_EQ(t.w->Sites().ReadStats("Test Site").ConnectCount, 1);
    EXPECT_EQ(t.w->StatusLine().Panel(2)->text(), QStringLiteral("二进制"));  // the site's mode
    // "<主目录>" leads back to the site's start directory.
    EXPECT_EQ(t.w->SiteCommands().HomeBookmarkItem()->data().toString(), QStringLiteral("/子目录"));
    t.w->Workflow().ChangeRemoteDirectory("/");
    ASSERT_TRUE(
        WaitFor([&] { return t.w->RemotePane().Directory() == "/" && t.w->Workflow().State() == SessionState::Idle; }));
    // (The forced server type reads this server's lines with the time in
    // the name, hence the match on the end.)
    const QStringList names = t.remoteNames();
    EXPECT_EQ(names.filter(QStringLiteral("hello.txt")).size(), 1) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.filter(QStringLiteral("中文文件.txt")).isEmpty());  // the site's remote filter
    t.w->SiteCommands().HomeBookmarkItem()->trigger();
    ASSERT_TRUE(
        WaitFor([&] { return t.w->RemotePane().Directory() == "/子目录/" && t.w->Workflow().State() == SessionState::Idle; }));
    t.w->StatusLine().NextTransferMode();
    EXPECT_EQ(t.w->StatusLine().Panel(2)->text(), QStringLiteral("自动"));
    t.w->StatusLine().NextTransferMode();
    EXPECT_EQ(t.w->StatusLine().Panel(2)->text(), QStringLiteral("ASCII"));
    t.w->QuickConnect().Disconnect();

    // Through dante with ProxyMode 2 (SOCKS), and through ftp-proxy with 0.
    t.w->Settings().EnableProxy = true;
    t.w->Settings().ProxyMode = 2;
    t.w->FTP().ProxyHost = "127.0.0.1";
    t.w->FTP().ProxyPort = RealServers::dante().port;
    const QString server = QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::vsftpd().port);
    t.connectTo(server);
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->FTP().FirewallType, fwSocks);
    EXPECT_EQ(t.w->StatusLine().Panel(2)->text(), QStringLiteral("ASCII"));  // a quick connection keeps the panel's mode
    EXPECT_TRUE(t.w->SiteCommands().HomeBookmarkItem()->data().toString().isEmpty());
    EXPECT_GE(t.logIndex("连接到代理服务器."), 0);
    EXPECT_GE(t.logIndex("连接到代理服务器. 正等待登录主机."), 0);
    EXPECT_TRUE(t.remoteNames().contains(QStringLiteral("hello.txt")));
    t.w->QuickConnect().Disconnect();

    t.w->Settings().ProxyMode = 0;
    t.w->FTP().ProxyPort = RealServers::ftpProxy().port;
    t.connectTo(server);
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->FTP().FirewallType, fwUserHost);
    EXPECT_GE(t.logIndex("USER ftptest@127.0.0.1:" + std::to_string(RealServers::vsftpd().port)), 0);
    EXPECT_TRUE(t.remoteNames().contains(QStringLiteral("hello.txt")));
}

TEST(MainWindow, ADropAfterADataErrorReconnectsByItself)
{
    const RefusingPort refusing;
    const quint16 closed = refusing.port();
    ScriptServer server;
    const std::vector<ScriptReply> login = {"331 pw", "230 ok", "215 UNIX Type: L8", "350 r", "350 r", "257 \"/\""};
    auto first = login;
    first.push_back("200 ok");
    first.push_back(PassiveReplyFor(closed) + "\n<close-later:300>");
    server.addSession({{"220 first"}, first});
    // The reconnect keeps the directory it was in: "CWD /" comes first.
    std::vector<ScriptReply> second = {"331 pw", "230 ok", "215 UNIX Type: L8", "350 r",
                                       "350 r",  "250 ok", "257 \"/\"",         "200 ok"};
    second.push_back("<pasv>");
    second.push_back("150 here\n<data:-rw-r--r-- 1 a b 5 Jan 12 2003 back.txt\\n>\n226 done");
    server.addSession({{"220 second"}, second});

    Window t;
    t.w->Settings().RestoreState = false;  // own reconnect: about seven seconds
    t.w->Settings().UsePasv = true;
    t.w->Settings().AlternateMode = false;  // the listing ends at the refusal, no fall-back to active
    t.connectTo(QStringLiteral("127.0.0.1:bob:pw:%1").arg(server.port()));
    ASSERT_TRUE(WaitFor([&] { return t.w->Workflow().State() == SessionState::ConnectionLost; }, 5000))
        << t.log().size();
    EXPECT_GE(t.logIndex("错误: [数据]: 连接被拒绝"), 0);
    EXPECT_EQ(t.w->StatusLine().Panel(0)->text(), QStringLiteral("服务器断开.正尝试重新连接..."));
    ASSERT_TRUE(t.waitIdle()) << ::testing::PrintToString(t.log());
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(t.remoteNames(), QStringList{QStringLiteral("back.txt")});
}

TEST(MainWindow, ScreenshotConnectedToALocalServer)
{
    Window t;
    t.w->resize(1000, 640);
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::vsftpd().port));
    ASSERT_TRUE(t.waitIdle());
    QCoreApplication::processEvents();
    const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/main-window-screenshot.png");
    ASSERT_TRUE(t.w->grab().save(out));
    // The remote pane in large icons, the local one as a list.
    t.w->RemotePane().SetViewStyle(TViewStyle::Icon);
    t.w->LocalPane().SetViewStyle(TViewStyle::List);
    QCoreApplication::processEvents();
    ASSERT_TRUE(t.w->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/main-window-icons.png")));
    // The local path box dropped down: volumes, and the levels of the path.
    t.w->LocalPane().PathBox()->showPopup();
    QCoreApplication::processEvents();
    ASSERT_TRUE(t.w->LocalPane().PathBox()->view()->window()->grab().save(QCoreApplication::applicationDirPath() +
                                                                 QStringLiteral("/local-path-box.png")));
    t.w->LocalPane().PathBox()->hidePopup();
}

namespace {
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

// Every kind of log line reads on a light and on a dark desktop palette
// (contrast at least 3 to 1 against the log's background: the red of
// errors on white is 4 to 1, navy on a dark grey about 1.3); ordinary lines
// follow the palette's text colour. The dark window is saved to look at.
TEST(MainWindow, LogLinesReadOnLightAndDarkPalettes)
{
    const QPalette original = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 53));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : original);
        Window t;
        t.w->resize(1000, 640);
        t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::vsftpd().port));
        ASSERT_TRUE(t.waitIdle());
        t.w->LogLine("错误: 一条错误", lcError);
        const QColor base = t.w->Memo1()->palette().color(QPalette::Base);
        const QColor text = t.w->Memo1()->palette().color(QPalette::Text);
        std::set<int> kinds;
        for (int i = 0; i < t.w->Memo1()->LineCount(); ++i) {
            const QColor c = t.w->Memo1()->LineColour(i);
            const QColor shown = c.isValid() ? c : text;
            EXPECT_GE(contrast(shown, base), 3.0)
                << t.w->Memo1()->GetLineText(i).toStdString() << " " << shown.name().toStdString();
            kinds.insert(static_cast<int>(shown.rgb()));
        }
        EXPECT_EQ(kinds.size(), 4u);  // ordinary, command, reply, error all told apart
        if (isDark) {
            QCoreApplication::processEvents();
            ASSERT_TRUE(
                t.w->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/main-window-dark.png")));
        }
    }
    QApplication::setPalette(original);
}

namespace {
// A drag of pane rows from the control with sourceTag, moved over row and
// dropped there (row -1: below the last row). True when the pane took it.
bool dragRows(TCorvListView* pane, int sourceTag, int row)
{
    QWidget* viewport = pane->View()->viewport();
    const QPoint at = row >= 0 ? pane->RowRect(row).center() : QPoint(5, viewport->height() - 3);
    QMimeData mime;
    mime.setData(QString::fromLatin1(CorvRowsMime), QByteArray::number(sourceTag));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}
}  // namespace

TEST(MainWindow, DragAndDropBetweenAndWithinThePanes)
{
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    std::vector<TfrmMain::TPaneDrop> drops;
    ASSERT_TRUE(t.w->PaneDropHandler());  // the window carries drops out itself
    t.w->SetPaneDropHandler([&](const TfrmMain::TPaneDrop& d) { drops.push_back(d); });
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("target dir"));
    WriteTestFile(dir.filePath(QStringLiteral("a.txt")), {});
    t.w->LocalPane().SetDirectory(dir.path());
    t.w->Settings().ConfirmMove = true;
    auto row = [&](TCorvListView* pane, const QString& name) {
        for (int i = 0; i < pane->RowCount(); ++i)
            if (pane->Text(i, 0) == name)
                return i;
        return -1;
    };
    const int folder = row(t.w->LocalPane().View(), QStringLiteral("target dir"));
    const int file = row(t.w->LocalPane().View(), QStringLiteral("a.txt"));
    ASSERT_GE(folder, 0);
    t.w->LocalPane().View()->SetSelected(file, true);

    // Not connected: the remote pane takes nothing.
    EXPECT_FALSE(dragRows(t.w->RemotePane().View(), 12, -1));
    // Remote rows onto a local folder: a download into it.
    EXPECT_TRUE(dragRows(t.w->LocalPane().View(), 14, folder));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].kind, TfrmMain::TPaneDrop::Download);
    EXPECT_EQ(drops[0].source, t.w->RemotePane().View());
    EXPECT_EQ(drops[0].folder, QStringLiteral("target dir"));
    // Within the pane: onto a file is refused; onto the folder asks first.
    EXPECT_FALSE(dragRows(t.w->LocalPane().View(), 12, file));
    prompt.answer = false;
    EXPECT_TRUE(dragRows(t.w->LocalPane().View(), 12, folder));
    EXPECT_EQ(prompt.messages.back(), "移动所选文件到 \"target dir\" ?");
    EXPECT_EQ(drops.size(), 1u);  // answered no: nothing moves
    prompt.answer = true;
    EXPECT_TRUE(dragRows(t.w->LocalPane().View(), 12, folder));
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[1].kind, TfrmMain::TPaneDrop::Move);
    // Queue rows are not the panes'.
    EXPECT_FALSE(dragRows(t.w->LocalPane().View(), 10, folder));

    // Connected and idle, local rows onto the remote pane: an upload.
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::pyftpdlib().port));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_TRUE(dragRows(t.w->RemotePane().View(), 12, -1));
    ASSERT_EQ(drops.size(), 3u);
    EXPECT_EQ(drops[2].kind, TfrmMain::TPaneDrop::Upload);
    EXPECT_EQ(drops[2].folder, QString());
}

TEST(MainWindow, ViewStylesColumnClicksAndTheCommandMenu)
{
    QTemporaryDir data;
    const QString dataDir = data.path() + QStringLiteral("/");
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    for (auto [name, size] : {std::pair{"b.bin", 5}, {"a.txt", 50}}) {
        WriteTestFile(dir.filePath(QString::fromLatin1(name)), QByteArray(size, 'x'));
    }
    {
        TfrmMain w(dataDir);
        DecliningPrompt declining;
        w.SetPrompt(&declining);
        w.show();
        w.LocalPane().SetDirectory(dir.path());
        // A real click on the size column's header: small to large, folders
        // first; the selected rows stay selected wherever they go.
        const auto rowOf = [&](const char* name) {
            for (int i = 0; i < w.LocalPane().View()->RowCount(); ++i)
                if (w.LocalPane().View()->Text(i, 0) == QLatin1String(name))
                    return i;
            return -1;
        };
        w.LocalPane().View()->SetSelected(rowOf("a.txt"), true);
        w.LocalPane().View()->SetSelected(rowOf("sub"), true);
        QHeaderView* header = w.LocalPane().View()->Header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        QStringList order;
        for (int i = 0; i < w.LocalPane().View()->RowCount(); ++i)
            order << w.LocalPane().View()->Text(i, 0);
        EXPECT_EQ(order, (QStringList{"..", "sub", "b.bin", "a.txt"}));
        EXPECT_EQ(w.LocalPane().View()->SortColumn(), 1);
        EXPECT_EQ(w.LocalPane().View()->SelectedRows(), (std::vector<int>{1, 3}));  // "sub" and "a.txt"
        w.LocalPane().View()->ClearSelection();

        // Right button on a row's name: the command menu, as the rules give it.
        const int file = 3;
        w.LocalPane().View()->SetSelected(file, true);
        const QRect r = w.LocalPane().View()->RowRect(file);
        QTest::mousePress(w.LocalPane().View()->View()->viewport(), Qt::RightButton, {}, QPoint(r.left() + 24, r.center().y()));
        ASSERT_TRUE(WaitFor([&] { return w.MenuBar().CommandPopup()->isVisible(); }));
        EXPECT_EQ(w.ActivePane(), w.LocalPane().View());
        EXPECT_EQ(w.MenuBar().CommandPopup()->actions().front()->text(), QStringLiteral("上传"));
        w.MenuBar().CommandPopup()->hide();
        // On blank space: the view menu.
        QTest::mousePress(w.LocalPane().View()->View()->viewport(), Qt::RightButton, {},
                          QPoint(5, w.LocalPane().View()->View()->viewport()->height() - 3));
        ASSERT_TRUE(WaitFor([&] { return w.MenuBar().ViewPopup()->isVisible(); }));
        w.MenuBar().ViewPopup()->hide();

        // Icons and list: the rows stay, the selection too.
        w.LocalPane().SetViewStyle(TViewStyle::Icon);
        EXPECT_TRUE(qobject_cast<QListView*>(w.LocalPane().View()->View()));
        EXPECT_TRUE(w.LocalPane().View()->IsSelected(file));
        EXPECT_EQ(w.LocalPane().View()->RowAt(w.LocalPane().View()->RowRect(file).center()), file);
        w.RemotePane().SetViewStyle(TViewStyle::List);
        w.close();
    }
    // The styles come back on the next start.
    TfrmMain again(dataDir);
    EXPECT_EQ(again.LocalPane().View()->ViewStyle(), TViewStyle::Icon);
    EXPECT_EQ(again.RemotePane().View()->ViewStyle(), TViewStyle::List);
    EXPECT_EQ(again.RemotePane().View()->ViewStyle(), TViewStyle::List);
}

TEST(MainWindow, SiteMenuPrintFlushAndSitePaths)
{
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    TSiteRecord site;
    site.Name = "R&D";
    site.IP = "127.0.0.1";
    site.Port = std::to_string(RealServers::vsftpd().port);
    site.User = RealServers::User;
    site.SetPassword(RealServers::Password);
    t.w->Sites().WriteSite(site);
    t.w->Sites().WriteGroups({"A&B"});
    t.w->Sites().WriteGroupSites("A&B", {"R&D"});
    t.w->SiteCommands().RebuildSiteMenu();
    // "&" shows literally: doubled in the captions.
    ASSERT_EQ(t.w->SiteCommands().SiteMenu()->actions().size(), 1);
    QMenu* group = t.w->SiteCommands().SiteMenu()->actions().front()->menu();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), QStringLiteral("A&&B"));
    ASSERT_EQ(group->actions().size(), 1);
    EXPECT_EQ(group->actions().front()->text(), QStringLiteral("R&&D"));
    group->actions().front()->trigger();
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->Workflow().CurrentSite, "R&D");
    EXPECT_EQ(t.w->Sites().ReadStats("R&D").ConnectCount, 1);
    EXPECT_TRUE(t.remoteNames().contains(QStringLiteral("hello.txt")));

    // The site keeps the paths it is asked to.
    t.w->SiteCommands().mnuSaveRemotePathClick();
    t.w->SiteCommands().mnuSaveLocalPathClick();
    EXPECT_EQ(t.w->Sites().ReadSite("R&D")->RemoteDir, t.w->RemotePane().Directory());
    EXPECT_EQ(QString::fromStdString(t.w->Sites().ReadSite("R&D")->LocalDir), t.w->LocalPane().Directory());

    // The listing printed into a PDF file, and the report's lines.
    QTemporaryDir out;
    prompt.printFile = out.filePath(QStringLiteral("listing.pdf")).toStdString();
    t.w->RemotePane().Print();
    QFile pdf(QString::fromStdString(prompt.printFile));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    const QStringList report = t.w->RemotePane().ListingReport(QStringLiteral("DATE"));
    EXPECT_EQ(report[0], QStringLiteral("DATE\t\t127.0.0.1\t\t") + QString::fromStdString(t.w->RemotePane().Directory()));
    EXPECT_EQ(report[1], QString());
    EXPECT_EQ(report.size(), static_cast<qsizetype>(t.w->FTP().ListingLines.size()) + 2);

    // Flushing the cache deletes its files.
    ASSERT_GT(t.w->ListingCache().Count(), 0u);
    MenuItem(*t.w, "目录(&D)", "清空缓存(&U)")->trigger();
    EXPECT_EQ(t.w->ListingCache().Count(), 0u);

    // A site chosen while connected: the session ends and a new login starts.
    t.w->SiteCommands().SiteMenuChosen(QStringLiteral("R&&D"));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.w->Sites().ReadStats("R&D").ConnectCount, 2);

    // New window: the site's name and the data folder, and no password.
    QStringList launched;
    QProcessEnvironment handed;
    t.w->SiteCommands().LaunchNewWindow = [&](const QString&, const QStringList& args, const QProcessEnvironment& env) {
        launched = args;
        handed = env;
        return true;
    };
    t.w->SiteCommands().mnuNewWindowClick();
    EXPECT_EQ(launched, (QStringList{QStringLiteral("R&D"), QStringLiteral("DATA=") + t.w->DataDirectory()}));
    EXPECT_FALSE(handed.contains(QString::fromLatin1(TQuickConnect::HandedPasswordVariable)));
}

TEST(MainWindow, ANewWindowGetsTheQuickConnectPasswordOutsideItsCommandLine)
{
    // The first window, connected through the quick-connect fields.
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    const QString port = QString::number(RealServers::vsftpd().port);
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:") + port);
    ASSERT_TRUE(t.waitIdle());
    QStringList launched;
    QProcessEnvironment environment;
    t.w->SiteCommands().LaunchNewWindow = [&](const QString&, const QStringList& args, const QProcessEnvironment& env) {
        launched = args;
        environment = env;
        return true;
    };
    t.w->SiteCommands().mnuNewWindowClick();
    ASSERT_EQ(launched.size(), 2);
    EXPECT_FALSE(launched.join(' ').contains(QStringLiteral("ftppass")));  // what every local user could read
    // The new window's data folder is this one's, as the program reads it.
    QString error;
    EXPECT_EQ(ResolveDataDirectory(launched, error), t.w->DataDirectory());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(environment.value(QString::fromLatin1(TQuickConnect::HandedPasswordVariable)), QStringLiteral("ftppass"));

    // The new window, as that process would start: it logs in, and the
    // password is gone from its environment.
    qputenv(TQuickConnect::HandedPasswordVariable, "ftppass");
    Window second;
    second.w->SetPrompt(&prompt);
    second.w->HandOffCommandLine(launched);
    EXPECT_TRUE(qEnvironmentVariableIsEmpty(TQuickConnect::HandedPasswordVariable));
    ASSERT_TRUE(second.waitIdle());
    EXPECT_EQ(second.w->Workflow().State(), SessionState::Idle);
    EXPECT_GT(second.w->RemotePane().View()->RowCount(), 0);
}

TEST(MainWindow, RemoteLinksAndFiltersAreShownAgainFromTheCache)
{
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    t.connectTo(QStringLiteral("127.0.0.1:ftptest:ftppass:%1").arg(RealServers::vsftpd().port));
    ASSERT_TRUE(t.waitIdle());
    auto kindOf = [&](const QString& name) {
        QString shown, size, date;
        if (!t.w->RemotePane().FindRow(name, shown, size, date))
            return -1;
        for (int i = 0; i < t.w->RemotePane().View()->RowCount(); ++i)
            if (t.w->RemotePane().View()->Text(i, 0) == shown)
                return t.w->RemotePane().View()->Kind(i);
        return -1;
    };
    const auto listed = t.listings();
    EXPECT_EQ(kindOf(QStringLiteral("LINK")), rkLink);  // found without regard to case
    QString shown, size, date;
    ASSERT_TRUE(t.w->RemotePane().FindRow(QStringLiteral("HELLO.TXT"), shown, size, date));
    EXPECT_EQ(shown, QStringLiteral("hello.txt"));
    EXPECT_EQ(size, QStringLiteral("6"));

    MenuItem(*t.w, "目录(&D)", "显示链接(&S)")->trigger();  // off
    EXPECT_EQ(kindOf(QStringLiteral("link")), -1);
    MenuItem(*t.w, "目录(&D)", "显示链接(&S)")->trigger();  // on again, and links as files
    MenuItem(*t.w, "目录(&D)", "作为文件解析链接(&R)")->trigger();
    EXPECT_EQ(kindOf(QStringLiteral("link")), rkFile);
    MenuItem(*t.w, "目录(&D)", "作为文件解析链接(&R)")->trigger();

    // A filter keeps the folders (not links) unless folders are filtered too.
    prompt.texts = {"*.txt"};
    t.w->RemotePane().AskFilter();
    EXPECT_EQ(t.remoteNames(),
              (QStringList{QStringLiteral("hello.txt"), QStringLiteral("中文文件.txt"), QStringLiteral("子目录")}));
    MenuItem(*t.w, "目录(&D)", "过滤目录(&D)")->trigger();
    EXPECT_EQ(t.remoteNames(), (QStringList{QStringLiteral("hello.txt"), QStringLiteral("中文文件.txt")}));
    EXPECT_TRUE(t.w->RemotePane().CountLine()->text().endsWith(QStringLiteral("[*.txt]")));
    // All of it from the cache: no listing was asked of the server.
    EXPECT_EQ(t.listings(), listed);
}

TEST(MainWindow, ViewSettingsHeadersFontAndProxy)
{
    QTemporaryDir data;
    const QString dir = data.path() + QStringLiteral("/");
    {
        TIniFile f((dir + QStringLiteral("corvyne.ini")).toStdString());
        f.WriteBool("Setup", "HideHeader", true);
        f.WriteBool("Setup", "SelectLine", true);
        f.WriteString("Setup", "FontName", "DejaVu Sans");
        f.WriteInteger("Setup", "FontSize", 11);
        f.WriteString("Setup", "ProxyHost", "127.0.0.9");
        f.WriteString("Setup", "ProxyPass", ScramblePassword("secret"));
        ASSERT_TRUE(f.Save());
    }
    TfrmMain w(dir);
    EXPECT_FALSE(w.LocalPane().View()->Header()->isVisibleTo(&w));
    EXPECT_FALSE(w.RemotePane().View()->Header()->isVisibleTo(&w));
    for (QWidget* widget : std::initializer_list<QWidget*>{w.LocalPane().View(), w.RemotePane().View(), w.QueuePanel().View(), w.Memo1()}) {
        EXPECT_EQ(widget->font().family(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(widget->font().pointSize(), 11);
    }
    EXPECT_EQ(w.statusBar()->height(), QFontInfo(w.statusBar()->font()).pixelSize() + 12);
    EXPECT_EQ(w.FTP().ProxyHost, "127.0.0.9");
    EXPECT_EQ(w.FTP().ProxyPass, "secret");
    EXPECT_EQ(w.FTP().ProxyPort, 21);
}

TEST(MainWindow, AThousandEntriesOfMixedKindsAndAFileOverFourGigabytes)
{
    // 300 folders, 600 files, 99 links and one sparse file of 5,000,000,000 bytes.
    const QString dir = QString::fromStdString(RealServers::root()) + QStringLiteral("/ftptest/many");
    struct Remove {
        QString dir;
        ~Remove() { QDir(dir).removeRecursively(); }  // the other tests see the tree as it was
    } remove{dir};
    ASSERT_TRUE(QDir().mkpath(dir));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(QDir(dir).mkdir(QString::asprintf("d%03d", i)));
    for (int i = 0; i < 600; ++i)
        WriteTestFile(dir + QString::asprintf("/f%03d.dat", i), QByteArray(i, 'x'));
    for (int i = 0; i < 99; ++i)
        ASSERT_TRUE(QFile::link(QStringLiteral("f000.dat"), dir + QString::asprintf("/l%03d", i)));
    QFile huge(dir + QStringLiteral("/huge.iso"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(5000000000LL));
    huge.close();

    Window t;
    t.connectTo(QStringLiteral("127.0.0.1|many:ftptest:ftppass:%1").arg(RealServers::vsftpd().port));
    ASSERT_TRUE(t.waitIdle());
    TCorvListView* pane = t.w->RemotePane().View();
    ASSERT_EQ(pane->RowCount(), 1001);  // and ".."
    EXPECT_EQ(t.w->RemotePane().CountLine()->text(),
              QStringLiteral("300  文件夹, 700  文件, 5,000,179,700  字节 已列表 [*.*]"));
    int kinds[4] = {};
    for (int i = 0; i < pane->RowCount(); ++i)
        ++kinds[pane->Kind(i)];
    EXPECT_EQ(kinds[rkParent], 1);
    EXPECT_EQ(kinds[rkFolder], 300);
    EXPECT_EQ(kinds[rkLink], 99);
    EXPECT_EQ(kinds[rkFile], 601);
    // Each row shows its own permission string (rows share equal ones).
    for (int i = 1; i < pane->RowCount(); ++i) {
        const QString attributes = pane->Text(i, 3);
        const QChar first = pane->Kind(i) == rkFolder ? QLatin1Char('d')
                            : pane->Kind(i) == rkLink ? QLatin1Char('l')
                                                      : QLatin1Char('-');
        ASSERT_EQ(attributes.size(), 10) << pane->Text(i, 0).toStdString();
        ASSERT_EQ(attributes[0], first) << pane->Text(i, 0).toStdString();
    }

    // By size: "..", folders, links, then files small to large; the other
    // way round the files go large to small under the same kinds.
    pane->ColumnClick(1);
    EXPECT_EQ(pane->Text(0, 0), QStringLiteral(".."));
    EXPECT_EQ(pane->Kind(300), rkFolder);
    EXPECT_EQ(pane->Kind(301), rkLink);
    EXPECT_EQ(pane->Text(400, 0), QStringLiteral("f000.dat"));
    EXPECT_EQ(pane->Text(1000, 0), QStringLiteral("huge.iso"));
    EXPECT_EQ(pane->Text(1000, 1), QStringLiteral("5,000,000,000"));
    pane->ColumnClick(1);
    EXPECT_EQ(pane->Text(0, 0), QStringLiteral(".."));
    EXPECT_EQ(pane->Text(400, 0), QStringLiteral("huge.iso"));
    EXPECT_EQ(pane->Text(401, 0), QStringLiteral("f599.dat"));
    // By name again: folders first, A to Z.
    pane->ColumnClick(0);
    EXPECT_EQ(pane->Text(1, 0), QStringLiteral("d000"));
    EXPECT_EQ(pane->Text(1000, 0), QStringLiteral("huge.iso"));
    // Selecting all sums the big file too, and, unlike the count line, the
    // links' own sizes (eight bytes each: "f000.dat").
    t.w->RemotePane().SelectAll();
    EXPECT_EQ(t.w->RemotePane().CountLine()->text(), QStringLiteral("300  文件夹, 700  文件 已选定 [5,000,180,492 字节]"));
}

// A listing that comes slowly shows its first rows while it is still coming;
// at its end the rows are sorted.
TEST(MainWindow, RowsShowWhileTheListingIsStillComing)
{
    ScriptServer server;
    server.addSession(
        {{"220 hello"},
         {"331 pw", "230 ok", "215 UNIX Type: L8", "350 r", "350 r", "257 \"/\"", "200 ok", "<pasv>",
          "150 here\n<data-trickle:3:-rw-r--r-- 1 a b 5 Jan 12 2003 zz.txt\\n-rw-r--r-- 1 a b 5 Jan 12 2003 "
          "aa.txt\\n>\n<later:600:226 done>"}});
    Window t;
    t.w->Settings().UsePasv = true;
    t.connectTo(QStringLiteral("127.0.0.1:bob:pw:%1").arg(server.port()));
    bool earlyRow = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Shown: the view draws and has laid the row out.
            earlyRow = earlyRow || (t.w->Workflow().State() != SessionState::Idle && t.w->RemotePane().View()->RowCount() > 0 &&
                                    t.w->RemotePane().View()->updatesEnabled() &&
                                    t.w->RemotePane().View()->View()->indexAt(t.w->RemotePane().View()->RowRect(0).center()).isValid());
            return t.w->Workflow().State() == SessionState::Idle;
        },
        10000));
    EXPECT_TRUE(earlyRow);
    ASSERT_EQ(t.w->RemotePane().View()->RowCount(), 2);
    EXPECT_EQ(t.w->RemotePane().View()->Text(0, 0), QStringLiteral("aa.txt"));
}

// A large sort keeps the stable order, by name (many equal names, so
// stability shows) and by size.
TEST(MainWindow, ALargeSortKeepsTheStableOrder)
{
    TCorvListView pane;
    pane.SetColumns({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("日期")});
    pane.AutoSort = true;
    const int n = 40007;
    std::vector<TPaneRow> expected;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    pane.BeginUpdate();
    for (int i = 0; i < n; ++i) {
        // Names repeat (stability), case differs, sizes repeat too.
        const QString name = QStringLiteral("%1file-%2").arg(next() % 2 ? "F" : "f").arg(next() % 500);
        const int kind = next() % 10 == 0 ? rkFolder : rkFile;
        const int64_t size = kind == rkFolder ? -1 : static_cast<int64_t>(next() % 1000);
        pane.AddEntry(kind, name, size, {}, QString::number(i));
        expected.push_back({kind, name, size, {}});
    }
    pane.EndUpdate();
    for (const int column : {0, 1}) {
        pane.SetSort(column, true);
        pane.SortNow();
        std::vector<int> want(static_cast<size_t>(n));
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
            return PaneRowLess(expected[static_cast<size_t>(a)], expected[static_cast<size_t>(b)], column, true, false);
        });
        // The row's original number is its fourth text; after the first
        // sort the rows start from the previous order, so compare by content.
        int mismatches = 0;
        for (int i = 0; i < n; ++i) {
            const TPaneRow& w = expected[static_cast<size_t>(want[static_cast<size_t>(i)])];
            if (pane.Text(i, 0) != w.name || pane.Size(i) != w.size || pane.Kind(i) != w.kind)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << "column " << column;
        expected.clear();
        for (int i = 0; i < n; ++i)
            expected.push_back({pane.Kind(i), pane.Text(i, 0), pane.Size(i), {}});
    }
}

// Rows streamed in get their sort keys on a worker; the keys are used only
// while they still fit the rows and the column. Each case must come out in
// exactly the order a sort from scratch gives.
TEST(MainWindow, KeysMadeWhileRowsStreamInNeverSortRowsTheyNoLongerFit)
{
    struct Entry {
        int kind;
        QString name;
        int64_t size;
    };
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    auto entries = [&](int n) {
        std::vector<Entry> out;
        for (int i = 0; i < n; ++i) {
            const int kind = next() % 8 == 0 ? rkFolder : rkFile;
            out.push_back({kind, QStringLiteral("%1-%2").arg(next() % 2 ? "Name" : "name").arg(next() % 900),
                           kind == rkFolder ? -1 : static_cast<int64_t>(next() % 5000)});
        }
        return out;
    };
    // Streams the rows in three batches, each shown (and handed to the worker)
    // before the next comes.
    auto stream = [&](TCorvListView& pane, const std::vector<Entry>& rows) {
        pane.Clear();
        pane.BeginStream();
        const size_t third = rows.size() / 3;
        for (size_t i = 0; i < rows.size(); ++i) {
            pane.AddEntry(rows[i].kind, rows[i].name, rows[i].size, {});
            if ((i + 1) % third == 0 && i + 1 < rows.size()) {
                ASSERT_TRUE(WaitFor([&] { return pane.RowCount() == static_cast<int>(i + 1); }, 5000));
            }
        }
        pane.EndStream();
    };
    auto sortedFromScratch = [&](const TCorvListView& pane, int column) {
        std::vector<TPaneRow> rows;
        for (int i = 0; i < pane.RowCount(); ++i)
            rows.push_back({pane.Kind(i), pane.Text(i, 0), pane.Size(i), {}});
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const TPaneRow& a, const TPaneRow& b) { return PaneRowLess(a, b, column, true, false); });
        return rows;
    };
    auto mismatches = [](const TCorvListView& pane, const std::vector<TPaneRow>& want) {
        int bad = pane.RowCount() == static_cast<int>(want.size()) ? 0 : 1;
        for (int i = 0; i < pane.RowCount() && !bad; ++i)
            bad += pane.Text(i, 0) != want[static_cast<size_t>(i)].name ||
                   pane.Size(i) != want[static_cast<size_t>(i)].size ||
                   pane.Kind(i) != want[static_cast<size_t>(i)].kind;
        return bad;
    };
    TCorvListView pane;
    pane.SetColumns({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("日期")});
    pane.AutoSort = true;
    const std::vector<Entry> rows = entries(6000);

    // As streamed.
    pane.SetSort(0, true);
    stream(pane, rows);
    std::vector<TPaneRow> want = sortedFromScratch(pane, 0);
    pane.SortNow();
    EXPECT_EQ(mismatches(pane, want), 0) << "by name";

    // A row put at the top after the stream shifts every row: keys by place no longer fit.
    stream(pane, rows);
    pane.AddRow(rkFolder, {QStringLiteral("zz-top"), QString(), QString(), QString()}, true);
    want = sortedFromScratch(pane, 0);
    pane.SortNow();
    EXPECT_EQ(mismatches(pane, want), 0) << "after a row at the top";

    // The column changed after the stream: keys by name are no keys by size.
    stream(pane, rows);
    pane.SetSort(1, true);
    want = sortedFromScratch(pane, 1);
    pane.SortNow();
    EXPECT_EQ(mismatches(pane, want), 0) << "by size";

    // Rows replaced by others of the same count between two streams.
    pane.SetSort(0, true);
    stream(pane, rows);
    stream(pane, entries(6000));
    want = sortedFromScratch(pane, 0);
    pane.SortNow();
    EXPECT_EQ(mismatches(pane, want), 0) << "other rows";

    // Rows that come in order stay as they are.
    std::vector<Entry> ordered;
    for (const TPaneRow& r : want)
        ordered.push_back({r.kind, r.name, r.size});
    stream(pane, ordered);
    pane.SortNow();
    EXPECT_EQ(mismatches(pane, want), 0) << "in order";

    // Whole batches (as the listing worker hands them) and single rows mixed:
    // the rows show in the order they came, and sort as from scratch.
    pane.Clear();
    pane.BeginStream();
    auto batch = [&](size_t from, size_t to, bool withSortRows = false) {
        // As the listing worker hands them: with the rows as the sort sees them.
        std::vector<TCorvRow> b;
        std::vector<TPaneRow> sortRows;
        for (size_t i = from; i < to; ++i) {
            b.push_back(TCorvRow{rows[i].kind, {rows[i].name, QString(), QString(), QString()}, rows[i].size, {}, {}});
            sortRows.push_back(TCorvListView::SortRowOf(b.back()));
        }
        pane.AddRows(b, withSortRows ? &sortRows : nullptr);
    };
    batch(0, 1500, true);
    batch(1500, 2500, true);
    for (size_t i = 2500; i < 2510; ++i)
        pane.AddEntry(rows[i].kind, rows[i].name, rows[i].size, {});
    batch(2510, 3010);
    ASSERT_TRUE(WaitFor([&] { return pane.RowCount() == 3010; }, 5000));
    batch(3010, 3400);
    for (size_t i = 3400; i < 3405; ++i)
        pane.AddEntry(rows[i].kind, rows[i].name, rows[i].size, {});
    batch(3405, 4500, true);
    batch(4500, rows.size(), true);
    pane.EndStream();
    int outOfPlace = pane.RowCount() == static_cast<int>(rows.size()) ? 0 : 1;
    for (int i = 0; i < pane.RowCount() && !outOfPlace; ++i)
        outOfPlace += pane.Text(i, 0) != rows[static_cast<size_t>(i)].name;
    EXPECT_EQ(outOfPlace, 0) << "batches and rows as they came";
    want = sortedFromScratch(pane, 0);
    pane.SortNow();
    EXPECT_EQ(mismatches(pane, want), 0) << "batches and rows";
}

// Listing lines become rows on a worker, in batches: the rows come in
// listing order, a VMS name line meets its continuation across two batches,
// and a listing given up never leaves rows in the next one.
TEST(MainWindow, RowsMadeOnTheWorkerKeepTheListingsOrderAndNeverOutliveIt)
{
    TCorvListView pane;
    pane.SetColumns({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("日期")});
    TListingRows rows;
    TListingRules vms;
    vms.serverType = ftpstVmsUcx;
    auto rowNames = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < pane.RowCount(); ++i)
            names.push_back(pane.Text(i, 0).toStdString());
        return names;
    };

    std::vector<std::string> want;
    pane.BeginStream();
    rows.Begin(vms, {}, &pane);
    for (int i = 0; i < 1999; ++i) {
        rows.Add("F" + std::to_string(i) + ".TXT;1 5/6 5-DEC-1999 23:01:02 x");
        want.push_back("F" + std::to_string(i) + ".TXT");
    }
    rows.Add("LONGNAME.TXT;1");                                                // the last line of the first batch
    rows.Add("      12  12-JAN-2003 10:30:15 [GROUP,OWNER] (RWED,RWED,RE,)");  // the first of the next
    want.push_back("LONGNAME.TXT");
    rows.Add("ALONE.TXT;2");
    EXPECT_EQ(rows.Finish(), "ALONE.TXT;2");  // still waiting for its continuation
    pane.EndStream();
    EXPECT_EQ(rowNames(), want);

    // Given up half way: neither its batches on the worker nor those already
    // done reach the pane once the next listing has begun.
    pane.Clear();
    pane.BeginStream();
    TListingRules unix;
    rows.Begin(unix, {}, &pane);
    for (int i = 0; i < 9000; ++i)
        rows.Add("-rw-r--r-- 1 a b 5 Jan 12 2003 old" + std::to_string(i));
    rows.Cancel();
    pane.Clear();
    rows.Begin(unix, {}, &pane);
    rows.Add("-rw-r--r-- 1 a b 5 Jan 12 2003 new");
    rows.Finish();
    pane.EndStream();
    // The worker runs its batches in order, so by now it has posted all it
    // will for the old listing: those calls are delivered here.
    QCoreApplication::processEvents();
    EXPECT_EQ(rowNames(), std::vector<std::string>{"new"});
}

// The control connection dropped while a large listing is still being made
// into rows: the session ends with an empty pane, and nothing of that
// listing shows in the next one.
TEST(MainWindow, ADroppedListingLeavesNoRowsForTheNextSession)
{
    std::string lines;
    for (int i = 0; i < 40000; ++i)
        lines += "-rw-r--r-- 1 a b 5 Jan 12 2003 old" + std::to_string(i) + ".txt\\n";
    const std::vector<ScriptReply> login = {"331 pw", "230 ok", "215 UNIX Type: L8", "350 r", "350 r", "257 \"/\"",
                                            "200 ok", "<pasv>"};
    ScriptServer server;
    std::vector<ScriptReply> dropped = login;
    dropped.emplace_back("150 here\n<data:" + lines + ">\n<close-later:20>");  // no 226
    server.addSession({{"220 hello"}, dropped});
    std::vector<ScriptReply> next = login;
    next.emplace_back("150 here\n<data:-rw-r--r-- 1 a b 5 Jan 12 2003 new.txt\\n>\n226 done");
    server.addSession({{"220 hello"}, next});

    Window t;
    t.w->Settings().UsePasv = true;
    const QString field = QStringLiteral("127.0.0.1:bob:pw:%1").arg(server.port());
    t.connectTo(field);
    // The lines come at once and the connection goes 20 ms later, while the
    // worker is still on them.
    ASSERT_TRUE(WaitFor([&] { return t.w->Workflow().State() == SessionState::Disconnected; }, 10000));
    EXPECT_EQ(t.w->RemotePane().View()->RowCount(), 0);

    t.connectTo(field);
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.remoteNames(), QStringList{QStringLiteral("new.txt")});
}

TEST(MainWindow, AServerDroppingTheControlConnectionEndsTheSession)
{
    ScriptServer server;
    server.addSession({{"220 hello"},
                       {"331 pw", "230 ok", "215 UNIX Type: L8", "350 r", "350 r", "257 \"/\"", "200 ok", "<pasv>",
                        "150 here\n<data:-rw-r--r-- 1 a b 5 Jan 12 2003 a.txt\\n>\n226 done\n<close-later:200>"}});
    Window t;
    t.w->Settings().UsePasv = true;
    t.connectTo(QStringLiteral("127.0.0.1:bob:pw:%1").arg(server.port()));
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.remoteNames(), QStringList{QStringLiteral("a.txt")});
    // Idle, then the server goes away: disconnected, said in the log, the
    // remote pane and its cache emptied.
    ASSERT_TRUE(WaitFor([&] { return t.w->Workflow().State() == SessionState::Disconnected; }, 5000));
    EXPECT_GE(t.logIndex("服务器断开."), 0);
    EXPECT_EQ(t.w->StatusLine().Panel(0)->text(), QStringLiteral("没有连接"));
    EXPECT_EQ(t.w->RemotePane().View()->RowCount(), 0);
    EXPECT_EQ(t.w->ListingCache().Count(), 0u);
    EXPECT_TRUE(t.w->QuickConnect().ConnectButton()->isEnabled());
    EXPECT_FALSE(t.w->QuickConnect().DisconnectButton()->isEnabled());
    EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Corvyne 2.7.5"));
}

TEST(MainWindow, CreateShortcutPutsALauncherOnTheUsersDesktop)
{
    // The desktop folder as the user's folders file names it.
    QTemporaryDir config;
    const QString desktop = config.filePath(QStringLiteral("Schreibtisch"));
    WriteTestFile(config.filePath(QStringLiteral("user-dirs.dirs")), "XDG_DESKTOP_DIR=\"" + desktop.toUtf8() + "\"\n");
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    Window t;
    RecordingPrompt prompt;
    t.w->SetPrompt(&prompt);
    t.w->QuickConnect().ServerField()->setEditText(QStringLiteral("myhost"));
    t.w->SiteCommands().mnuCreateShortcutClick();
    qputenv("XDG_CONFIG_HOME", before);
    EXPECT_TRUE(QFileInfo(desktop + QStringLiteral("/myhost.desktop")).isExecutable());
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"一个快捷方式已被创建在桌面."});
}
