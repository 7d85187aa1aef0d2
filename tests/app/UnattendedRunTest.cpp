// The real program run as cron runs it: what it tells on stderr, where its
// password comes from when not on the command line, broken command lines,
// and SIGTERM while a dialog is open.

#include "QueueWindow.h"
#include "RealServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// pyftpdlib of the test's own, serving /pub/a.zip.
struct Server : RealServers::OwnPyftpdlib {
    Server() : OwnPyftpdlib({{QStringLiteral("pub/a.zip"), pattern(30000, 9)}}) {}
};

QStringList login(const Server& s, bool withPassword = true)
{
    QStringList l{QStringLiteral("HOST=127.0.0.1"), QStringLiteral("PORT=%1").arg(s.port),
                  QStringLiteral("USER=ftptest")};
    if (withPassword)
        l << QStringLiteral("PASS=ftppass");
    return l;
}

QString errors(Program& p)
{
    return QString::fromUtf8(p.p.readAllStandardError());
}

}  // namespace

// Every error and the final summary reach stderr; Qt's offscreen warnings
// do not.
TEST(UnattendedReport, ErrorsAndTheSummaryGoToStderrAndQtNoiseDoesNot)
{
    const Server s;
    QTemporaryDir target;
    Program failing;
    EXPECT_EQ(failing.run(login(s) + QStringList{QStringLiteral("GET=/pub/none.zip|") + target.path(),
                                                 QStringLiteral("QUIT=YES")}),
              1);
    const QString failed = errors(failing);
    EXPECT_TRUE(failed.contains(QStringLiteral("下载失败: /pub/none.zip"))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("失败 (状态 1): 0 个文件已传输"))) << failed.toStdString();
    EXPECT_FALSE(failed.contains(QStringLiteral("This plugin does not support"))) << failed.toStdString();
    EXPECT_FALSE(failed.contains(QStringLiteral("qt.qpa"))) << failed.toStdString();

    Program fine;
    QTemporaryDir target2;
    const QString scriptPath = target2.filePath(QStringLiteral("s.txt"));
    EXPECT_EQ(fine.run(login(s) +
                       QStringList{QStringLiteral("GET=/pub/a.zip|") + target2.path(), QStringLiteral("QUIT=YES")}),
              0);
    const QString done = errors(fine);
    EXPECT_TRUE(done.contains(QStringLiteral("完成 (状态 0): 1 个文件已传输, 0 个失败, 0 个仍在队列中")))
        << done.toStdString();

    // A script's failure too.
    WriteTestFile(scriptPath, "ASCII\nCD-R:/pub\n");
    Program script;
    EXPECT_EQ(script.run({QLatin1Char('+') + scriptPath}), 1);
    const QString scriptErrors = errors(script);
    EXPECT_TRUE(scriptErrors.contains(QStringLiteral("CD-R:/pub"))) << scriptErrors.toStdString();
}

// A value holding a CR or LF is a broken command line: nothing of it runs,
// nothing reaches the server, and the run ends with status 2 and the reason.
TEST(UnattendedReport, AControlCharacterInAValueEndsTheRunBeforeItConnects)
{
    const Server s;
    QTemporaryDir target;
    for (const QString& value : {QStringLiteral("GET=/pub/a.zip\r\nDELE /pub/a.zip|") + target.path(),
                                 QStringLiteral("GET=/pub/a.zip\n|") + target.path()}) {
        Program p;
        EXPECT_EQ(p.run(login(s) + QStringList{value, QStringLiteral("QUIT=YES")}), 2);
        EXPECT_TRUE(errors(p).contains(QStringLiteral("命令行参数含有控制字符: GET=")));
        EXPECT_FALSE(QFileInfo::exists(target.filePath(QStringLiteral("a.zip"))));
    }
}

// The password from CORVYNE_PASSWORD or ~/.netrc (only one its owner alone
// may read), so that it is not in every user's process list.
TEST(UnattendedReport, ThePasswordComesFromTheEnvironmentOrNetrc)
{
    const Server s;
    {
        QTemporaryDir target;
        Program p;
        p.env.insert(QStringLiteral("CORVYNE_PASSWORD"), QStringLiteral("ftppass"));
        EXPECT_EQ(p.run(login(s, false) +
                        QStringList{QStringLiteral("GET=/pub/a.zip|") + target.path(), QStringLiteral("QUIT=YES")}),
                  0)
            << errors(p).toStdString();
        EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("a.zip"))));
    }
    QTemporaryDir home;
    const QString netrc = home.filePath(QStringLiteral(".netrc"));
    WriteTestFile(netrc, "machine other login x password y\nmachine 127.0.0.1\n  login ftptest\n  password ftppass\n");
    for (const bool privateFile : {true, false}) {
        QFile::setPermissions(netrc, privateFile ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QTemporaryDir target;
        Program p;
        p.env.insert(QStringLiteral("HOME"), home.path());
        p.env.remove(QStringLiteral("NETRC"));
        // Neither USER= nor PASS=: both from the file.
        const int status = p.run({QStringLiteral("HOST=127.0.0.1"), QStringLiteral("PORT=%1").arg(s.port),
                                  QStringLiteral("GET=/pub/a.zip|") + target.path(), QStringLiteral("QUIT=YES")},
                                 "[Setup]\r\nRetry=1\r\n");  // a refused login is not tried again and again
        const QString said = errors(p);
        if (privateFile) {
            EXPECT_EQ(status, 0) << said.toStdString();
            EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("a.zip"))));
        } else {
            EXPECT_NE(status, 0);
            EXPECT_TRUE(said.contains(QStringLiteral("可被其他用户读取"))) << said.toStdString();
        }
    }
}

// The keyword command line and a script over SFTP, against OpenSSH's server,
// as cron would run them (HOME is the run's own, so ~/.ssh is the test's):
// with the server's key in known_hosts the file comes down and the status is
// 0; an unknown key is refused, never trusted silently (status 1, known_hosts
// still without it); a wrong password fails with 1; a script connects with
// an sftp:// address, uploads and downloads.
TEST(UnattendedSftp, TheKeywordCommandLineAndAScriptWithHonestStatus)
{
    RealServers::OwnSshd server;
    QTemporaryDir remote, home, target;
    const QByteArray data = pattern(500000, 21);
    WriteTestFile(remote.path() + QStringLiteral("/f.bin"), data);
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("ftptest"), remote.path()});
    const QString knownHosts = home.path() + QStringLiteral("/.ssh/known_hosts");
    QDir().mkpath(home.path() + QStringLiteral("/.ssh"));
    const auto run = [&](Program& p, const QStringList& arguments) {
        p.env.insert(QStringLiteral("HOME"), home.path());
        p.env.remove(QStringLiteral("SSH_AUTH_SOCK"));
        return p.run(arguments, "[Setup]\r\nPath=" + target.path().toUtf8() + "\r\nRetry=1\r\n");
    };
    const QStringList login = {QStringLiteral("HOST=sftp://127.0.0.1"), QStringLiteral("PORT=%1").arg(server.port),
                               QStringLiteral("USER=ftptest")};
    const QString get = QStringLiteral("GET=") + remote.path() + QStringLiteral("/f.bin");

    Program unknown;
    EXPECT_EQ(run(unknown, login + QStringList{QStringLiteral("PASS=ftppass"), get, QStringLiteral("QUIT=YES")}), 1);
    EXPECT_TRUE(errors(unknown).contains(QStringLiteral("SHA256:"))) << errors(unknown).toStdString();
    EXPECT_FALSE(QFileInfo::exists(target.filePath(QStringLiteral("f.bin"))));
    EXPECT_FALSE(QFileInfo::exists(knownHosts) && !ReadTestFile(knownHosts).empty());

    // Trusted beforehand, as OpenSSH's ssh-keyscan writes it.
    QProcess scan;
    scan.start(QStringLiteral("ssh-keyscan"), {QStringLiteral("-p"), QString::number(server.port), QStringLiteral("-t"),
                                               QStringLiteral("ed25519"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(scan.waitForFinished(10000));
    WriteTestFile(knownHosts, scan.readAllStandardOutput());
    Program good;
    EXPECT_EQ(run(good, login + QStringList{QStringLiteral("PASS=ftppass"), get, QStringLiteral("QUIT=YES")}), 0)
        << errors(good).toStdString();
    EXPECT_EQ(ReadTestFile(target.filePath(QStringLiteral("f.bin"))), data.toStdString());

    Program wrong;
    EXPECT_EQ(run(wrong, login + QStringList{QStringLiteral("PASS=wrong"), get, QStringLiteral("QUIT=YES")}), 1);

    // A script: up into the server's folder, then down again under another name.
    const QByteArray up = pattern(123456, 22);
    WriteTestFile(target.filePath(QStringLiteral("up.bin")), up);
    const QString script = target.filePath(QStringLiteral("s.txt"));
    WriteTestFile(script, QStringLiteral("CONNECT:sftp://ftptest:ftppass@127.0.0.1:%1%2/\r\nCD-L:%3\r\nPUT:up.bin\r\n"
                                         "DISCONNECT\r\nEXIT\r\n")
                              .arg(server.port)
                              .arg(remote.path(), target.path())
                              .toUtf8());
    Program scripted;
    EXPECT_EQ(run(scripted, {QLatin1Char('+') + script}), 0) << errors(scripted).toStdString();
    EXPECT_EQ(ReadTestFile(remote.path() + QStringLiteral("/up.bin")), up.toStdString());

    // The script's failure counts: a file the server does not have.
    WriteTestFile(script, QStringLiteral("CONNECT:sftp://ftptest:ftppass@127.0.0.1:%1%2/\r\nGET:none.bin\r\n"
                                         "DISCONNECT\r\nEXIT\r\n")
                              .arg(server.port)
                              .arg(remote.path())
                              .toUtf8());
    Program failing;
    EXPECT_EQ(run(failing, {QLatin1Char('+') + script}), 1) << errors(failing).toStdString();
}
