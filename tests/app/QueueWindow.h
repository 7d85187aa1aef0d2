#pragma once
// The main window for queue tests: its own data folder, shown, every
// question answered through the prompt interface and recorded.

#include "RealServers.h"
#include "TestSupport.h"
#include "app/Main.h"
#include "console/cxGraphics.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>
#include <functional>
#include <map>

#include <memory>
#include <string>
#include <vector>

// No dialog may open in a test: questions are answered no and recorded.
struct NoPrompt : IPrompt {
    std::vector<std::string> asked;
    bool confirm = false;                                    // the answer to yes/no questions
    ExistingFileAnswer existing = ExistingFileAnswer::Skip;  // to the file-exists question
    std::vector<std::string> texts;                          // answers to text questions, in turn (none: cancel)
    void ShowMessage(MessageKind, const std::string& text) override { asked.push_back(text); }
    bool Confirm(const std::string& text) override
    {
        asked.push_back(text);
        return confirm;
    }
    ExistingFileAnswer AskExistingFile(ExistingFileRequest& request) override
    {
        asked.push_back(request.name);
        if (existing == ExistingFileAnswer::Rename)
            request.newName += ".new";  // beside the old one
        return existing;
    }
    int newMode = -1;  // the properties dialog's answer: that mode (-1: OK unchanged)
    std::vector<PropertiesRequest> shown;
    bool EditProperties(PropertiesRequest& request) override
    {
        shown.push_back(request);
        if (newMode >= 0)
            request.mode = newMode;
        return true;
    }
    std::string openPath;  // the file chosen to open (empty: cancel) and its filter
    int openFilter = 0;
    bool AskOpenFile(const std::string& title, const std::vector<std::string>&, std::string& path, int& filter) override
    {
        asked.push_back(title);
        path = openPath;
        filter = openFilter;
        return !openPath.empty();
    }
    std::string folder;  // the folder chooser's answer (empty: cancel)
    bool AskFolder(const std::string& caption, const std::string&, std::string& chosen) override
    {
        asked.push_back(caption);
        chosen = folder;
        return !folder.empty();
    }
    std::vector<AddSiteRequest> addSite;  // answers to "添加站点", in turn (none: cancel)
    bool AskAddSite(AddSiteRequest& request) override
    {
        asked.push_back("添加站点");
        if (addSite.empty())
            return false;
        request.name = addSite.front().name;
        request.group = addSite.front().group;
        addSite.erase(addSite.begin());
        return true;
    }
    Answer yesNoCancel = Answer::No;
    Answer AskYesNoCancel(const std::string& text) override
    {
        asked.push_back(text);
        return yesNoCancel;
    }
    // The save-queue dialog: what it was shown, and the answer (none: cancel).
    std::vector<SaveQueueRequest> saveQueueShown;
    std::function<bool(SaveQueueRequest&)> saveQueue;
    bool AskSaveQueue(SaveQueueRequest& request) override
    {
        saveQueueShown.push_back(request);
        return saveQueue && saveQueue(request);
    }
    CertificateAnswer certificate = CertificateAnswer::Refuse;
    CertificateAnswer AskCertificate(const CertificateRequest& request) override
    {
        asked.push_back(request.sha256);
        return certificate;
    }
    bool hostKey = false;  // to the SSH host-key question
    bool AskHostKey(const HostKeyRequest& request) override
    {
        asked.push_back(request.sha256);
        return hostKey;
    }
    bool AskText(const std::string& title, const std::string&, std::string& text) override
    {
        asked.push_back(title);
        if (texts.empty())
            return false;
        text = texts.front();
        texts.erase(texts.begin());
        return true;
    }
};

// The queue's run has ended and the browsing connection is idle again (a
// run may end with a listing), with nothing left queued.
inline bool RunOver(TfrmMain& w)
{
    return w.QueueRun().State() == SessionState::Idle && w.Workflow().State() == SessionState::Idle &&
           w.QueueEntries().Empty();
}

struct QueueWindow {
    QTemporaryDir data;
    NoPrompt prompt;
    std::unique_ptr<TfrmMain> w;
    // A data folder of its own, or one given (a restart on the same files).
    explicit QueueWindow(const QString& dataDir = {})
    {
        w = std::make_unique<TfrmMain>((dataDir.isEmpty() ? data.path() : dataDir) + QStringLiteral("/"));
        w->SetPrompt(&prompt);
        w->Settings().UsePasv = true;
        w->show();
    }
    // The browsing connection moves the queue's files itself (tests of its
    // own transfer: its log lines, its stall and drop handling).
    void oneConnection() { w->Settings().MaxTransfers = 1; }
    bool idle(int ms = 20000)
    {
        // The browsing connection and the queue's run (which may run beside it).
        return WaitFor(
            [&] { return w->Workflow().State() == SessionState::Idle && w->QueueRun().State() == SessionState::Idle; },
            ms);
    }
    int row(TCorvListView* pane, const QString& name) const
    {
        for (int i = 0; i < pane->RowCount(); ++i)
            if (pane->Text(i, 0) == name)
                return i;
        return -1;
    }
    // A site for a server of the test's own on port, that says it resumes
    // (pyftpdlib refuses the resume probe in ASCII mode).
    void addResumingSite(const std::string& name, quint16 port)
    {
        TSiteRecord site;
        site.Name = name;
        site.IP = "127.0.0.1";
        site.Port = std::to_string(port);
        site.User = RealServers::User;
        site.SetPassword(RealServers::Password);
        site.Options = "300000000100000";  // position 9: resume works
        w->Sites().WriteSite(site);
    }
    // Logs in over SFTP to folder on a server of the test's own (port) as
    // its test user, trusting its host key into sshDir (never the user's own
    // known_hosts); true once the window is idle.
    bool sftpLogin(quint16 port, const QString& folder, const QString& sshDir)
    {
        prompt.hostKey = true;
        w->FTP().SshDir = sshDir.toStdString();
        w->QuickConnect().ServerField()->setEditText(
            QStringLiteral("sftp://ftptest:ftppass@127.0.0.1:%1%2/").arg(port).arg(folder));
        w->QuickConnect().Connect();
        return idle();
    }
    std::string logText() const
    {
        std::string s;
        for (const std::string& l : log())
            s += l + "\n";
        return s;
    }
    std::vector<std::string> log() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < w->Memo1()->LineCount(); ++i)
            out.push_back(w->Memo1()->GetLineText(i).toStdString());
        return out;
    }
};

// A server of the test's own (throttled when asked) with files in its home,
// and the window logged in to it through a site that says it resumes.
struct OwnServerRun {
    QTemporaryDir root, local;
    QString home;
    quint16 port = ClosedLoopbackPort();
    std::unique_ptr<QProcess> server;
    QueueWindow t;

    OwnServerRun(const std::vector<std::pair<QString, QByteArray>>& files, int bytesPerSecond,
                 int connectionsPerAddress = 0)
    {
        home = root.path() + QStringLiteral("/ftptest");
        QDir().mkpath(home);
        for (const auto& [name, data] : files) {
            QDir().mkpath(QFileInfo(home + "/" + name).path());
            WriteTestFile(home + "/" + name, data);
        }
        server = RealServers::startOwnPyftpdlib(port, home, bytesPerSecond, RealServers::OwnWire::Utf8,
                                                connectionsPerAddress);
        t.addResumingSite("Own", port);
        t.w->LocalPane().SetDirectory(local.path());
    }
    ~OwnServerRun()
    {
        if (server) {
            ::kill(static_cast<pid_t>(server->processId()), SIGCONT);
            server->kill();
            server->waitForFinished();
        }
    }
    bool connect()
    {
        t.w->QuickConnect().ServerField()->setEditText(QStringLiteral("Own"));
        t.w->QuickConnect().Connect();
        return t.idle();
    }
    void select(const std::vector<QString>& names)
    {
        t.w->RemotePane().View()->SelectWhere(
            [&](int r) { return std::find(names.begin(), names.end(), t.w->RemotePane().View()->Text(r, 0)) != names.end(); });
    }
    bool runEnded(int ms = 60000)
    {
        return WaitFor(
            [&] {
                return t.w->QueueRun().State() == SessionState::Idle && t.w->Workflow().State() == SessionState::Idle &&
                       t.w->statusBar()->findChild<QWidget*>(QStringLiteral("ProgressPanel"))->isHidden();
            },
            ms);
    }
    std::string logText() const { return t.logText(); }
    bool logged(const std::string& line) const
    {
        const auto log = t.log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

// The real executable, offscreen, with its own data folder.
struct Program {
    QTemporaryDir data;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    int run(QStringList arguments, const QByteArray& settings = {})
    {
        if (!settings.isEmpty())
            WriteTestFile(data.filePath("corvyne.ini"), settings);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        arguments.prepend(QStringLiteral("DATA=") + data.path());
        arguments.prepend(QStringLiteral("--nosplash"));
        p.start(QStringLiteral(CORVYNE_EXE), arguments);
        // A dialog would wait for ever: the bound catches it.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
};

// Every file and folder under root: relative path -> content hash ("/" for
// a folder).
inline std::map<QString, QByteArray> treeOf(const QString& root)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            out[rel] = "/";
        } else {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            out[rel] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
        }
    }
    return out;
}
