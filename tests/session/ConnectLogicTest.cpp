// The connection workflow's decisions without a window: the server field,
// ftp:// addresses, the login history, the proxy choice, site options and
// status texts.
#include "session/ConnectLogic.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
struct Sites {
    QTemporaryDir dir;
    TSiteDatabase db;
    Sites()
    {
        db.Load(dir.path().toStdString() + "/");
        TSiteRecord r;
        r.Name = "Work";
        r.IP = "ftp.work.example";
        db.WriteSite(r);
        db.Sites().Document().Set("Empty", "IP", "");
    }
};
}  // namespace

TEST(ServerField, IPv6AddressesAreOneWordInBracketsOrAlone)
{
    Sites s;
    TServerField f = ReadServerField("[::1]:2121", s.db);
    EXPECT_EQ(f.kind, TServerField::Host);
    EXPECT_EQ(f.name, "[::1]");
    EXPECT_EQ(f.port, "2121");
    f = ReadServerField("[fe80::1:2]:bob:pw:2100", s.db);
    EXPECT_EQ(f.name, "[fe80::1:2]");
    EXPECT_EQ(f.user, "bob");
    EXPECT_EQ(f.password, "pw");
    EXPECT_EQ(f.port, "2100");
    f = ReadServerField("[::1]|/pub/中文:bob:pw", s.db);
    EXPECT_EQ(f.name, "[::1]");
    EXPECT_EQ(f.startDirectory, "/pub/中文");
    f = ReadServerField("::1", s.db);  // the whole text an address
    EXPECT_EQ(f.name, "[::1]");
    EXPECT_FALSE(f.port);
    f = ReadServerField("[::1", s.db);  // no closing bracket: read as before
    EXPECT_EQ(f.kind, TServerField::Host);

    const auto u = ParseFtpUrl("ftp://bob:pw@[::1]:2121/pub/");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host, "[::1]");
    EXPECT_EQ(u->port, "2121");
    EXPECT_EQ(u->startDirectory, "/pub/");
    const auto plain = ParseFtpUrl("ftp://[2001:db8::7]/");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, "[2001:db8::7]");
    EXPECT_EQ(plain->port, "21");
    EXPECT_TRUE(ParseFtpUrl("ftp://"));  // nothing after the scheme: no crash

    // A history item of an IPv6 host: the host is one part.
    EXPECT_EQ(HistoryParts("[::1]:bob:********:2121"), (std::vector<std::string>{"[::1]", "bob", "********", "2121"}));
    EXPECT_EQ(HistoryParts("[::1]"), (std::vector<std::string>{"[::1]"}));
    EXPECT_EQ(HistoryParts("host:bob:********"), (std::vector<std::string>{"host", "bob", "********"}));
    EXPECT_EQ(HistoryParts("[::1"), (std::vector<std::string>{"[", "", "1"}));
}

TEST(ServerField, HostsSitesAndQuickConnectParts)
{
    Sites s;
    auto f = ReadServerField("Work", s.db);
    EXPECT_EQ(f.kind, TServerField::Site);
    EXPECT_EQ(f.name, "Work");
    EXPECT_EQ(ReadServerField("Work:x", s.db).kind, TServerField::Site);
    EXPECT_EQ(ReadServerField("Empty", s.db).kind, TServerField::Host);  // a section without IP is no site

    f = ReadServerField("ftp.example.org:2121", s.db);
    EXPECT_EQ(f.kind, TServerField::Host);
    EXPECT_EQ(f.name, "ftp.example.org");
    EXPECT_EQ(f.port, "2121");
    EXPECT_FALSE(f.user);

    f = ReadServerField("host: bob : secret ", s.db);
    EXPECT_EQ(f.user, "bob");
    EXPECT_EQ(f.password, "secret");
    EXPECT_FALSE(f.port);

    f = ReadServerField("host:bob:secret:2100", s.db);
    EXPECT_EQ(f.port, "2100");
    f = ReadServerField("host:a:b:c:d", s.db);  // three or more ":" in the rest: the host only
    EXPECT_EQ(f.name, "host");
    EXPECT_FALSE(f.user);
    EXPECT_FALSE(f.port);

    f = ReadServerField("host/pub/files:bob:pw", s.db);
    EXPECT_EQ(f.name, "host");
    EXPECT_EQ(f.startDirectory, "/pub/files");
    f = ReadServerField("host|~/work", s.db);
    EXPECT_EQ(f.name, "host");
    EXPECT_EQ(f.startDirectory, "~/work");

    EXPECT_EQ(ReadServerField(":21", s.db).kind, TServerField::Empty);
    EXPECT_EQ(ReadServerField("/pub", s.db).kind, TServerField::Empty);
    EXPECT_EQ(ReadServerField("ftp://h/", s.db).kind, TServerField::Url);
}

TEST(FtpUrl, UserPasswordPortPathAndFiles)
{
    auto u = ParseFtpUrl("ftp://bob:s3cret@files.example.org:2121/pub/file.zip");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->user, "bob");
    EXPECT_EQ(u->password, "s3cret");
    EXPECT_EQ(u->host, "files.example.org");
    EXPECT_EQ(u->port, "2121");
    EXPECT_EQ(u->startDirectory, "/pub/");
    EXPECT_EQ(u->filePath, "/pub/file.zip");
    EXPECT_EQ(u->fileName, "file.zip");

    u = ParseFtpUrl("ftp://host/pub");
    EXPECT_EQ(u->startDirectory, "/pub/");
    EXPECT_FALSE(u->filePath);
    EXPECT_EQ(u->port, "21");
    u = ParseFtpUrl("ftp://host/my%20dir/a%20b.txt");
    EXPECT_EQ(u->startDirectory, "/my dir/");
    EXPECT_EQ(u->filePath, "/my dir/a b.txt");
    u = ParseFtpUrl("ftp://host");
    EXPECT_FALSE(u->startDirectory);
    EXPECT_EQ(u->host, "host");
    // A user without a password, and a password holding "@".
    u = ParseFtpUrl("ftp://anon@host:21/");
    EXPECT_EQ(u->user, "anon");
    EXPECT_EQ(u->password, "");
    EXPECT_EQ(u->host, "host");
    u = ParseFtpUrl("ftp://u:p@ss@host/");
    EXPECT_EQ(u->password, "p@ss");
    EXPECT_EQ(DecodePercent("%41%4a%zz%"), "AJ%zz%");
    EXPECT_FALSE(ParseFtpUrl("http://host/"));
}

// ftps:// is implicit TLS on 990 unless a port is named, ftpes:// explicit
// TLS on 21; a plain ftp:// leaves TLS to the preference. What the address
// does not name (user, port) is said to be left out, for the fields to give.
TEST(FtpUrl, TlsSchemesAndWhatTheAddressLeavesOut)
{
    auto u = ParseFtpUrl("ftps://files.example.org/pub/");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->tls, tlsImplicit);
    EXPECT_EQ(u->port, "990");
    EXPECT_FALSE(u->portGiven);
    EXPECT_FALSE(u->userGiven);
    u = ParseFtpUrl("ftpes://bob:pw@files.example.org:2121");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->tls, tlsExplicit);
    EXPECT_EQ(u->port, "2121");
    EXPECT_TRUE(u->portGiven);
    EXPECT_TRUE(u->userGiven);
    EXPECT_EQ(u->user, "bob");
    u = ParseFtpUrl("ftp://host");
    EXPECT_FALSE(u->tls);
    Sites s;
    EXPECT_EQ(ReadServerField("ftps://host", s.db).kind, TServerField::Url);
    EXPECT_EQ(ReadServerField("ftpes://host/x", s.db).kind, TServerField::Url);
    // The site's key: written only when set, read back as written.
    TSiteRecord r;
    r.Name = "Secure";
    r.IP = "ftp.example.org";
    r.Tls = "implicit";
    s.db.WriteSite(r);
    EXPECT_EQ(s.db.ReadSite("Secure")->Tls, "implicit");
    EXPECT_FALSE(s.db.Sites().Document().Get("Work", "TLS"));
    EXPECT_EQ(SiteTls("explicit", tlsOff), tlsExplicit);
    EXPECT_EQ(SiteTls("implicit", tlsOff), tlsImplicit);
    EXPECT_EQ(SiteTls("off", tlsIfOffered), tlsOff);
    EXPECT_EQ(SiteTls("", tlsIfOffered), tlsIfOffered);
    EXPECT_EQ(SiteTls("nonsense", tlsIfOffered), tlsIfOffered);
}

TEST(LoginHistory, EntriesMaskingAndTheFifteenLimit)
{
    EXPECT_EQ(HistoryEntry("h", "anonymous", "x", "21"), "h");
    EXPECT_EQ(HistoryEntry("h", "", "", "2121"), "h:2121");
    const std::string e = HistoryEntry("h", "bob", "pw", "2121");
    EXPECT_EQ(MaskHistoryEntry(e), "h:bob:********:2121");
    EXPECT_EQ(HistoryPassword(e), "pw");
    // Passwords whose scrambled form could look like a port still read back.
    for (const char* pw : {"3", "33", "3 3", ":", "", "9:9"}) {
        for (int i = 0; i < 50; ++i) {
            const std::string entry = HistoryEntry("h", "u", pw, i % 2 ? "2100" : "");
            EXPECT_EQ(HistoryPassword(entry), pw) << pw;
            EXPECT_EQ(MaskHistoryEntry(entry), std::string("h:u:********") + (i % 2 ? ":2100" : "")) << pw;
        }
    }

    QTemporaryDir dir;
    TIniFile f(dir.filePath(QStringLiteral("corvyne.ini")).toStdString(), true);
    RecordHistory(f, HistoryEntry("one", "bob", "pw", ""));
    RecordHistory(f, HistoryEntry("one", "bob", "pw", ""));  // same again: unchanged
    EXPECT_EQ(ReadHistory(f), std::vector<std::string>{"one:bob:********"});
    for (int i = 2; i <= 16; ++i)
        RecordHistory(f, HistoryEntry("host" + std::to_string(i), "", "", ""));
    const auto shown = ReadHistory(f);
    ASSERT_EQ(shown.size(), 15u);
    EXPECT_EQ(shown.front(), "host16");
    EXPECT_EQ(shown.back(), "host2");  // the oldest was pushed out

    // Two windows on one data folder: each new entry goes on top of the
    // history as it is on disk, not of the copy the window read at start.
    TIniFile other(f.Path(), true);
    ASSERT_TRUE(other.Load());
    RecordHistory(f, HistoryEntry("from-first", "", "", ""));
    const auto both = RecordHistory(other, HistoryEntry("from-second", "", "", ""));
    ASSERT_GE(both.size(), 2u);
    EXPECT_EQ(both[0], "from-second");
    EXPECT_EQ(both[1], "from-first");
}

TEST(ProxyChoice, EveryModeAndTheExemptions)
{
    TSettings s;
    TFTPclient c;
    c.ProxyHost = " gw.local ";
    c.ProxyPort = 1080;
    ChooseProxy(c, s, "ftp.example.org", 2121, false);  // proxy off
    EXPECT_EQ(c.FirewallType, fwNone);
    EXPECT_EQ(c.FtpServer, "ftp.example.org");
    EXPECT_EQ(c.Port, 2121);

    s.EnableProxy = true;
    const TFirewallType expected[] = {fwUserHost, fwNone, fwSocks, fwSite, fwSiteUserHost, fwUserHost2};
    for (int mode = 0; mode < 6; ++mode) {
        s.ProxyMode = mode;
        ChooseProxy(c, s, "ftp.example.org", 2121, false);
        EXPECT_EQ(c.FirewallType, expected[mode]) << mode;
        EXPECT_EQ(c.FtpServer, "gw.local");
        EXPECT_EQ(c.Port, 1080);
        EXPECT_EQ(c.SocksHost, "ftp.example.org");
        EXPECT_EQ(c.SocksPort, 2121);
    }
    s.ProxyMode = 2;
    ChooseProxy(c, s, "ftp.example.org", 21, true);  // the site disables the proxy
    EXPECT_EQ(c.FirewallType, fwNone);
    EXPECT_EQ(c.FtpServer, "ftp.example.org");
    c.NoProxyHost = {"*.corp"};
    ChooseProxy(c, s, "files.corp", 21, false);
    EXPECT_EQ(c.FirewallType, fwNone);
    EXPECT_EQ(c.FtpServer, "files.corp");
}

TEST(SiteOptions, AppliedToTheSession)
{
    TFTPclient c;
    c.ServerDetect = true;
    TSessionOptions s;
    ApplySiteOptions("021211102211100", c, s);
    EXPECT_EQ(s.TransferMode, 0);
    EXPECT_FALSE(s.AntiIdle);
    EXPECT_TRUE(s.RestoreTransfer);
    EXPECT_FALSE(c.LogSession);
    EXPECT_TRUE(s.RenameRules);
    EXPECT_TRUE(c.ShowHiddenFiles);
    EXPECT_EQ(c.ServerType, ftpstDefault + 1 + 10);  // index 10 is the enumeration value 11
    EXPECT_FALSE(c.ServerDetect);
    EXPECT_FALSE(c.UsePasv);
    EXPECT_EQ(c.ResumeSupport, 2);
    EXPECT_TRUE(c.SKeyLogin);
    EXPECT_TRUE(c.UseAppe);
    EXPECT_TRUE(s.NoProxy);

    TFTPclient d;
    d.ServerDetect = true;
    TSessionOptions t;
    t.TransferMode = 1;
    ApplySiteOptions("-", d, t);  // all defaults, automatic transfer mode
    EXPECT_EQ(t.TransferMode, 2);
    EXPECT_TRUE(t.AntiIdle);
    EXPECT_FALSE(t.RenameRules);
    EXPECT_EQ(d.ServerType, ftpstAutoDetect);
    EXPECT_TRUE(d.ServerDetect);
    EXPECT_FALSE(t.NoProxy);
}

TEST(StatusTexts, Table)
{
    EXPECT_EQ(StatusText(0, "h", 21), "没有连接");
    EXPECT_EQ(StatusText(2, "ftp.example.org", 2121, "3"), "连接到 ftp.example.org:2121 (#3)");
    EXPECT_EQ(StatusText(3, "h", 21), "连接到 h:21");
    EXPECT_EQ(StatusText(11, "h", 21), "代理服务器已连接:正等待登录主机");
    EXPECT_EQ(StatusText(16, "h", 21), "服务器断开.正尝试重新连接...");
    EXPECT_EQ(StatusText(4, "h", 21), "");
}

TEST(CopyAddress, ConnectionAndFileAddresses)
{
    EXPECT_EQ(CopyAddressText("ftp.example.org", "2121", true, "/my dir/", "a b.txt"),
              "ftp://ftp.example.org:2121/my%20dir/a b.txt\r\n");
    EXPECT_EQ(CopyAddressText("host", "21", false, ""), "ftp://host\r\n");
    EXPECT_EQ(CopyAddressText("ftp://u@host/x y/", "21", true, "/z/"), "ftp://u@host/x%20y/\r\n");
}
