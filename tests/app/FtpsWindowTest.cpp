// FTPS in the real main window against vsftpd with TLS required: the
// certificate question through the prompt, trust kept in the data folder
// across a restart, a changed certificate warned about and refused, the lock
// in the status bar; and the real program run unattended, which cannot ask.
#include "QueueWindow.h"
#include "RealServers.h"

#include "app/WidgetPrompt.h"
#include "dialogs/BrowseServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct CertificatePrompt : NoPrompt {
    std::vector<CertificateRequest> certificates;
    CertificateAnswer answer = CertificateAnswer::Refuse;
    CertificateAnswer AskCertificate(const CertificateRequest& request) override
    {
        certificates.push_back(request);
        return answer;
    }
};

struct TlsWindow {
    CertificatePrompt prompt;
    std::unique_ptr<TfrmMain> w;
    explicit TlsWindow(const QString& dataDir)
    {
        w = std::make_unique<TfrmMain>(dataDir + QStringLiteral("/"));
        w->SetPrompt(&prompt);
        w->Settings().UsePasv = true;
        w->Settings().Retry = 1;
        w->show();
    }
    bool connect(const QString& address)
    {
        w->QuickConnect().ServerField()->setEditText(address);
        w->QuickConnect().Connect();
        return WaitFor([&] {
            const SessionState s = w->Workflow().State();
            return s == SessionState::Idle || s == SessionState::Disconnected;
        }, 30000) && w->Workflow().State() == SessionState::Idle;
    }
    bool logHas(const QString& text) const
    {
        for (int i = 0; i < w->Memo1()->LineCount(); ++i)
            if (w->Memo1()->GetLineText(i).contains(text))
                return true;
        return false;
    }
    bool remoteHas(const QString& name) const
    {
        for (int i = 0; i < w->RemotePane().View()->RowCount(); ++i)
            if (w->RemotePane().View()->Text(i, 0) == name)
                return true;
        return false;
    }
};

}  // namespace

TEST(FtpsWindow, TheCertificateIsAskedKeptAcrossARestartAndAChangeIsRefusedLoudly)
{
    QTemporaryDir data;
    const quint16 port = RealServers::vsftpdTls(false).port;
    const QString address = QStringLiteral("ftpes://ftptest:ftppass@127.0.0.1:%1").arg(port);
    const std::string server = "127.0.0.1:" + std::to_string(port);
    std::string fingerprint;
    {
        TlsWindow t(data.path());
        t.prompt.answer = IPrompt::CertificateAnswer::TrustAlways;
        ASSERT_TRUE(t.connect(address));
        ASSERT_EQ(t.prompt.certificates.size(), 1u);
        const IPrompt::CertificateRequest& asked = t.prompt.certificates[0];
        EXPECT_EQ(asked.server, server);
        EXPECT_NE(asked.subject.find("CN=localhost"), std::string::npos);
        EXPECT_TRUE(asked.trustedBefore.empty());
        EXPECT_FALSE(asked.problem.empty());
        fingerprint = asked.sha256;
        EXPECT_TRUE(t.remoteHas(QStringLiteral("hello.txt")));
        EXPECT_TRUE(t.logHas(QStringLiteral("TLS: TLSv1.")));
        EXPECT_TRUE(t.w->StatusLine().Panel(3)->isVisible());
        EXPECT_TRUE(t.w->StatusLine().Panel(3)->toolTip().contains(QStringLiteral("TLS")));
        t.w->Workflow().Disconnect();
        EXPECT_FALSE(t.w->StatusLine().Panel(3)->isVisible());
    }
    // Kept in the data folder.
    QSettings stored(data.filePath(QStringLiteral("certificates.ini")), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QString::fromStdString(server) + QStringLiteral("/SHA256")).toString().toStdString(),
              fingerprint);
    {
        // A restart on the same files: nothing asked.
        TlsWindow t(data.path());
        ASSERT_TRUE(t.connect(address));
        EXPECT_TRUE(t.prompt.certificates.empty());
        EXPECT_TRUE(t.logHas(QStringLiteral("证书已被信任")));
    }
    // Another certificate trusted before for this server: asked with the
    // warning, and refused, the login goes no further.
    QFile file(data.filePath(QStringLiteral("certificates.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.replace(QByteArray::fromStdString(fingerprint), QByteArray(fingerprint.size(), 'A'));
    WriteTestFile(data.filePath(QStringLiteral("certificates.ini")), text);
    {
        TlsWindow t(data.path());
        t.prompt.answer = IPrompt::CertificateAnswer::Refuse;
        EXPECT_FALSE(t.connect(address));
        ASSERT_EQ(t.prompt.certificates.size(), 1u);
        EXPECT_EQ(t.prompt.certificates[0].trustedBefore, std::string(fingerprint.size(), 'A'));
        EXPECT_TRUE(t.logHas(QStringLiteral("警告:")));
        EXPECT_FALSE(t.logHas(QStringLiteral("USER ftptest")));
        EXPECT_FALSE(t.w->StatusLine().Panel(3)->isVisible());
    }
}

// Trusted once: this run does not ask again, the next one does.
TEST(FtpsWindow, TrustedOnceHoldsForTheRunOnly)
{
    QTemporaryDir data;
    const QString address =
        QStringLiteral("ftps://ftptest:ftppass@127.0.0.1:%1").arg(RealServers::vsftpdTls(true).port);
    TlsWindow t(data.path());
    t.prompt.answer = IPrompt::CertificateAnswer::TrustOnce;
    ASSERT_TRUE(t.connect(address));
    ASSERT_TRUE(t.connect(address));
    EXPECT_EQ(t.prompt.certificates.size(), 1u);
    EXPECT_TRUE(t.remoteHas(QStringLiteral("hello.txt")));
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("certificates.ini"))));
    // The browse window's second connection logs in in TLS too (the server
    // requires it), taking the certificate the person accepted.
    t.w->SiteCommands().mnuBrowseServerClick();
    QPointer<TfrmBrowseServer> b = t.w->SiteCommands().BrowseWindow();
    ASSERT_TRUE(b);
    ASSERT_TRUE(WaitFor([&] { return b->IsLoggedIn() && !b->Busy(); }, 20000));
    EXPECT_TRUE(b->FTP2.Encrypted());
    EXPECT_GE(b->Browse->RowNamed(QStringLiteral("hello.txt")), 0);
    EXPECT_EQ(t.prompt.certificates.size(), 1u);
    b->close();
}

// Unattended: an untrusted certificate ends the run with a reason and a
// failure status, nothing fetched; trusted in the data folder, the same
// command line fetches the file.
TEST(FtpsWindow, AnUnattendedRunRefusesAnUntrustedCertificateAndUsesATrustedOne)
{
    const quint16 port = RealServers::vsftpdTls(false).port;
    QTemporaryDir target;
    const QStringList line{QStringLiteral("HOST=ftpes://127.0.0.1"), QStringLiteral("PORT=%1").arg(port),
                           QStringLiteral("USER=ftptest"), QStringLiteral("PASS=ftppass"),
                           QStringLiteral("GET=") + QString::fromStdString(RealServers::root()) +
                               QStringLiteral("/ftptest/hello.txt|") + target.path(),
                           QStringLiteral("QUIT=YES")};
    Program refused;
    EXPECT_NE(refused.run(line, "[Setup]\r\nRetry=1\r\n"), 0);
    const QString said = QString::fromUtf8(refused.p.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("证书不受信任"))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(target.filePath(QStringLiteral("hello.txt"))));

    // The fingerprint as a window would have kept it.
    std::string fingerprint;
    {
        QTemporaryDir data;
        TlsWindow t(data.path());
        t.prompt.answer = IPrompt::CertificateAnswer::TrustOnce;
        ASSERT_TRUE(t.connect(QStringLiteral("ftpes://ftptest:ftppass@127.0.0.1:%1").arg(port)));
        fingerprint = t.prompt.certificates.at(0).sha256;
    }
    Program trusted;
    WriteTestFile(trusted.data.filePath(QStringLiteral("certificates.ini")),
                  QByteArray("[127.0.0.1:") + QByteArray::number(port) + "]\r\nSHA256=" +
                      QByteArray::fromStdString(fingerprint) + "\r\n");
    EXPECT_EQ(trusted.run(line, "[Setup]\r\nRetry=1\r\n"), 0) << trusted.p.readAllStandardError().toStdString();
    QFile fetched(target.filePath(QStringLiteral("hello.txt")));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), QByteArray("hello\n"));
}

// The window's certificate question: every field shown, Chinese text
// included, the warning when the certificate changed, and Enter refuses.
// Leaves certificate-screenshot.png for a person to look at.
TEST(FtpsWindow, TheCertificateQuestionShowsTheFieldsAndEnterRefuses)
{
    QWidget parent;
    TWidgetPrompt prompt(&parent);
    IPrompt::CertificateRequest request;
    request.server = "ftp.example.org:21";
    request.subject = "CN=ftp.example.org,O=示例公司";
    request.issuer = "CN=ftp.example.org,O=示例公司";
    request.notBefore = "2026-01-01 00:00:00 UTC";
    request.notAfter = "2027-01-01 00:00:00 UTC";
    request.sha256 = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    request.problem = "self-signed certificate";
    request.trustedBefore = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
    QString shown;
    QStringList buttons;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        box->grab().save(QStringLiteral("certificate-screenshot.png"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(prompt.AskCertificate(request), IPrompt::CertificateAnswer::Refuse);
    EXPECT_TRUE(shown.contains(QStringLiteral("与以前信任的不同"))) << shown.toStdString();
    // Each fingerprint whole, in its lines.
    EXPECT_TRUE(QString(shown).remove(QStringLiteral("<br>")).contains(QString::fromStdString(request.sha256)));
    EXPECT_TRUE(QString(shown).remove(QStringLiteral("<br>")).contains(QString::fromStdString(request.trustedBefore)));
    EXPECT_TRUE(shown.contains(QStringLiteral("示例公司")));
    EXPECT_EQ(buttons.size(), 3);
    EXPECT_TRUE(buttons.contains(QStringLiteral("总是信任")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("仅本次信任")));
}

// The SSH host-key question: the server, the key's type and its SHA-256
// fingerprint in Chinese text; Enter refuses. Leaves hostkey-screenshot.png.
TEST(FtpsWindow, TheHostKeyQuestionShowsTheFingerprintAndEnterRefuses)
{
    QWidget parent;
    TWidgetPrompt prompt(&parent);
    const IPrompt::HostKeyRequest request{"sftp.example.org:22", "ssh-ed25519",
                                          "SHA256:Vx8g9sJkP3qLw0mYtR5uE2nB7cA1dF4hI6oZ9yX3wQ"};
    QString shown;
    QStringList buttons;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        box->grab().save(QStringLiteral("hostkey-screenshot.png"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(prompt.AskHostKey(request));
    EXPECT_TRUE(shown.contains(QStringLiteral("sftp.example.org:22"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(request.sha256))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("ssh-ed25519")));
    EXPECT_TRUE(shown.contains(QStringLiteral("known_hosts")));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("信任并记住"), QStringLiteral("拒绝")}));

    // The trust button answers yes.
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("信任并记住"))
                    b->click();
    });
    EXPECT_TRUE(prompt.AskHostKey(request));
}
