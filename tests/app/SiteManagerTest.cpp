// The site manager: groups and sites made in the dialog and what sites.ini
// then holds, moving, renaming, deleting, leaving a modified site, failed
// saves; and from the window: connecting from the dialog and the site menu,
// and local files from the command line sent to a chosen target site.

#include "QueueWindow.h"
#include "RealServers.h"
#include "dialogs/SiteManager.h"
#include "sites/Bookmarks.h"
#include "sites/SiteDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {
struct Db {
    QTemporaryDir dir;
    TSiteDatabase sites;
    NoPrompt prompt;
    Db() { sites.Load(path()); }
    std::string path() const { return dir.path().toStdString() + "/"; }
    // sites.ini as it is on disk now.
    TIniFile onDisk() const
    {
        TIniFile f(path() + "sites.ini");
        f.Load();
        return f;
    }
    void group(const std::string& name, const std::vector<std::string>& members)
    {
        std::vector<std::string> groups = sites.Groups();
        groups.push_back(name);
        sites.WriteGroups(groups);
        sites.WriteGroupSites(name, members);
        for (const std::string& m : members) {
            TSiteRecord r;
            r.Name = m;
            r.IP = m + ".example";
            sites.WriteSite(r);
        }
        sites.SaveSites();
    }
};

QStringList rows(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void click(TfrmSite& d, const QString& site)
{
    QListWidgetItem* item = d.SiteList->findItems(site, Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr) << site.toStdString();
    d.SiteList->clearSelection();
    d.SiteList->setCurrentItem(item);
    d.SiteListClick();
}

void chooseGroup(TfrmSite& d, const QString& group)
{
    d.GroupList->setCurrentIndex(d.GroupList->findText(group));
    d.GroupListChange();
}

std::string last(const NoPrompt& p)
{
    return p.asked.empty() ? std::string() : p.asked.back();
}

std::vector<std::string> keys(const TIniFile& f, const std::string& section)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : f.Document().Entries(section))
        out.push_back(key);
    return out;
}
}  // namespace

TEST(SiteManager, GroupsAndSitesMadeInTheDialogAreWhatSitesIniHolds)
{
    Db db;
    TfrmSite d(db.sites, db.prompt, false);
    int menuRebuilt = 0;
    d.OnSitesChanged = [&] { ++menuRebuilt; };
    d.Opening();
    // An empty database gets its first group, written at once.
    EXPECT_EQ(rows(d.SiteList), QStringList{});
    EXPECT_EQ(d.GroupList->currentText(), QStringLiteral("我的服务器"));
    EXPECT_EQ(db.onDisk().ReadString("_Groups_", "g1"), "我的服务器");
    EXPECT_TRUE(d.Details->isHidden());
    EXPECT_FALSE(d.btnConnect->isEnabled());

    db.prompt.texts = {"Work"};
    d.btnAddGroupClick();
    EXPECT_EQ(d.GroupList->currentText(), QStringLiteral("Work"));
    db.prompt.texts = {"  alpha "};  // trimmed
    d.btnAddSiteClick();
    EXPECT_EQ(rows(d.SiteList), QStringList{QStringLiteral("alpha")});
    EXPECT_FALSE(d.Details->isHidden());
    EXPECT_EQ(d.txtSiteName->text(), QStringLiteral("alpha"));
    EXPECT_TRUE(d.chkAnonymous->isChecked());  // a new site's defaults
    EXPECT_EQ(d.txtPort->text(), QStringLiteral("21"));
    EXPECT_TRUE(d.radTransMode[3]->isChecked());
    EXPECT_EQ(d.chkPasv->checkState(), Qt::PartiallyChecked);
    EXPECT_GT(menuRebuilt, 0);

    // Every field and option.
    d.txtServer->setText(QStringLiteral("ftp.example.org"));
    d.txtPort->setText(QStringLiteral("2121"));
    d.chkAnonymous->setChecked(false);
    EXPECT_TRUE(d.txtUsername->isEnabled());
    d.txtUsername->setText(QStringLiteral("bob"));
    d.txtPassword->setText(QStringLiteral("pw:1"));
    EXPECT_EQ(d.chkSavePass->text(), QStringLiteral("保存密码"));
    d.chkSavePass->setChecked(true);
    d.txtLocalPath->setText(QStringLiteral("/home/bob/in"));
    d.txtRemotePath->setText(QStringLiteral("/pub"));
    d.SiteMemo->setPlainText(QStringLiteral("line one\n\nline = two"));
    d.cboServerType->setCurrentIndex(5);
    d.txtAccount->setText(QStringLiteral("acct"));
    d.txtTimeout->setText(QStringLiteral("30"));
    d.txtLocalFilter->setText(QStringLiteral("*.txt"));
    d.txtRemoteFilter->setText(QStringLiteral("*.zip"));
    d.txtRetry->setText(QStringLiteral("4"));
    d.radTransMode[1]->setChecked(true);
    d.chkAntiIdle->setCheckState(Qt::Checked);
    d.chkRestore->setCheckState(Qt::Unchecked);
    d.chkRenameTypes->setChecked(true);
    d.chkShowHidden->setCheckState(Qt::Checked);
    d.chkPasv->setCheckState(Qt::Unchecked);
    d.chkResume->setCheckState(Qt::Checked);
    d.chkSKey->setChecked(true);
    d.chkAppe->setCheckState(Qt::Unchecked);
    d.chkNoProxy->setChecked(true);
    ASSERT_TRUE(d.btnApply->isEnabled());
    ASSERT_TRUE(d.SaveSite());
    EXPECT_FALSE(d.btnApply->isEnabled());

    TIniFile f = db.onDisk();
    EXPECT_EQ(keys(f, "alpha"),
              (std::vector<std::string>{"IP", "Options", "User", "Pass", "Account", "Port", "LocalDir", "RemoteDir",
                                        "LocalFilter", "RemoteFilter", "Retry", "Timeout", "n1", "n2"}));
    EXPECT_EQ(f.ReadString("alpha", "IP"), "ftp.example.org");
    EXPECT_EQ(f.ReadString("alpha", "Options"), "112011052112100");
    EXPECT_EQ(f.ReadString("alpha", "User"), "bob");
    const std::string pass = f.ReadString("alpha", "Pass");
    EXPECT_EQ(pass.size(), 9u);
    EXPECT_EQ(UnscramblePassword(pass), "pw:1");
    EXPECT_EQ(f.ReadString("alpha", "Port"), "2121");
    EXPECT_EQ(f.ReadString("alpha", "LocalFilter"), "*.txt");
    // The blank line is left out: the list would end at it on reading.
    EXPECT_EQ(f.ReadList("alpha", "n"), (std::vector<std::string>{"line one", "line = two"}));
    EXPECT_EQ(f.ReadString("_Work_", "s1"), "alpha");
    EXPECT_EQ(f.ReadList("_Groups_", "g"), (std::vector<std::string>{"Work", "我的服务器"}));

    // Read back into a new dialog, every control as it was left.
    TfrmSite again(db.sites, db.prompt, false);
    again.Opening("alpha");
    EXPECT_EQ(again.GroupList->currentText(), QStringLiteral("Work"));
    EXPECT_EQ(again.txtPassword->text(), QStringLiteral("pw:1"));
    EXPECT_EQ(again.txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(again.chkSavePass->isChecked());
    EXPECT_TRUE(again.radTransMode[1]->isChecked());
    EXPECT_EQ(again.chkAntiIdle->checkState(), Qt::Checked);
    EXPECT_EQ(again.chkRestore->checkState(), Qt::Unchecked);
    EXPECT_EQ(again.chkLogSession->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(again.chkResume->checkState(), Qt::Checked);
    EXPECT_EQ(again.cboServerType->currentIndex(), 5);
    EXPECT_TRUE(again.chkNoProxy->isChecked() && again.chkSKey->isChecked() && again.chkRenameTypes->isChecked());
    EXPECT_EQ(again.SiteMemo->toPlainText(), QStringLiteral("line one\nline = two"));
    EXPECT_FALSE(again.Modified());
    again.show();  // for a person to look at (tools/screenshot.sh)
    again.grab().save(QStringLiteral("site-manager-screenshot.png"));
    again.Details->setCurrentIndex(1);
    again.grab().save(QStringLiteral("site-manager-advanced.png"));
    // Shift+Ctrl with the right button shows the password; another site masks it again.
    again.PasswordMouseDown(Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(again.txtPassword->echoMode(), QLineEdit::Password);
    again.PasswordMouseDown(Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(again.txtPassword->echoMode(), QLineEdit::Normal);

    // Encryption, the names' charset and the listing command: stored as
    // their words (not the items' order), read back into the boxes.
    d.cboEncryption->setCurrentIndex(d.cboEncryption->findData(QStringLiteral("explicit")));
    d.cboCharset->setCurrentIndex(d.cboCharset->findData(QStringLiteral("Big5")));
    d.cboListing->setCurrentIndex(d.cboListing->findData(QStringLiteral("LIST")));
    d.txtMaxTransfers->setText(QStringLiteral("3"));
    d.txtUploadLimit->setText(QStringLiteral(" 256 "));
    ASSERT_TRUE(d.SaveSite());
    f = db.onDisk();
    EXPECT_EQ(f.ReadString("alpha", "TLS"), "explicit");
    EXPECT_EQ(f.ReadString("alpha", "Charset"), "Big5");
    EXPECT_EQ(f.ReadString("alpha", "Listing"), "LIST");
    EXPECT_EQ(f.ReadString("alpha", "MaxTransfers"), "3");
    EXPECT_EQ(f.ReadString("alpha", "UploadLimit"), "256");
    EXPECT_FALSE(f.Document().Get("alpha", "DownloadLimit").has_value());
    TfrmSite third(db.sites, db.prompt, false);
    third.Opening("alpha");
    EXPECT_EQ(third.cboEncryption->currentData().toString(), QStringLiteral("explicit"));
    EXPECT_EQ(third.cboCharset->currentText(), QStringLiteral("Big5"));
    EXPECT_EQ(third.cboListing->currentText(), QStringLiteral("只用 LIST"));
    EXPECT_EQ(third.txtMaxTransfers->text(), QStringLiteral("3"));
    EXPECT_TRUE(third.txtDownloadLimit->text().isEmpty());
    d.cboListing->setCurrentIndex(0);
    ASSERT_TRUE(d.SaveSite());
    EXPECT_FALSE(db.onDisk().Document().Get("alpha", "Listing").has_value());

    // One name across all groups, whatever group asks.
    chooseGroup(d, QStringLiteral("我的服务器"));
    db.prompt.texts = {"alpha"};
    d.btnAddSiteClick();
    EXPECT_EQ(last(db.prompt), "一个名为 \"alpha\" 的站点已存在.  请选择另外的名字.");
    EXPECT_EQ(rows(d.SiteList), QStringList{});
    db.prompt.texts = {"Work [old]"};  // would not survive the file
    d.btnAddSiteClick();
    EXPECT_EQ(last(db.prompt), "站点名称不能包含下面的任何字符: ] [ = / \\ :");
    db.prompt.texts = {"a]b"};
    d.btnAddGroupClick();
    EXPECT_EQ(last(db.prompt), "组名称不能包含 [ ] 或控制字符.");
    EXPECT_EQ(d.GroupList->count(), 2);

    // A user name without a password: "?" never; an unticked "保存密码"
    // keeps the password out of the file; an empty one ticked is the mark.
    db.prompt.texts = {"beta"};
    d.btnAddSiteClick();
    d.txtServer->setText(QStringLiteral("beta.example"));
    d.chkAnonymous->setChecked(false);
    d.SaveSite();
    EXPECT_EQ(db.onDisk().ReadString("beta", "User"), "?");
    d.txtUsername->setText(QStringLiteral("carol"));
    d.txtPassword->setText(QStringLiteral("secret"));
    d.chkSavePass->setChecked(false);
    d.SaveSite();
    EXPECT_FALSE(db.onDisk().Document().Get("beta", "Pass").has_value());
    d.txtPassword->clear();
    EXPECT_EQ(d.chkSavePass->text(), QStringLiteral("没有密码"));
    d.chkSavePass->setChecked(true);
    d.SaveSite();
    EXPECT_EQ(db.onDisk().ReadString("beta", "Pass"), "\x7f");
}

TEST(SiteManager, MovingTwoSitesIntoAGroupOfThreeGivesFiveSorted)
{
    Db db;
    db.group("A", {"s3", "s1", "s5"});
    db.group("B", {"s4", "s2", "s9"});
    TfrmSite d(db.sites, db.prompt, true);
    d.Opening();
    chooseGroup(d, QStringLiteral("B"));
    EXPECT_EQ(rows(d.SiteList), (QStringList{"s2", "s4", "s9"}));
    d.SiteList->item(0)->setSelected(true);
    d.SiteList->item(1)->setSelected(true);
    d.SiteList->item(2)->setSelected(false);
    ASSERT_EQ(d.mnuMoveTo->actions().size(), 2);
    d.mnuMoveTo->actions()[0]->trigger();  // "A"
    const TIniFile f = db.onDisk();
    EXPECT_EQ(f.ReadList("_A_", "s"), (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5"}));
    EXPECT_EQ(f.ReadList("_B_", "s"), (std::vector<std::string>{"s9"}));
    EXPECT_EQ(rows(d.SiteList), QStringList{QStringLiteral("s9")});
    EXPECT_EQ(d.ShownSite(), "s9");
    EXPECT_EQ(f.ReadString("s2", "IP"), "s2.example");  // the sites themselves untouched

    // Moving the last one empties the list and hides the details.
    d.SiteList->item(0)->setSelected(true);
    d.MoveSites(0);
    EXPECT_TRUE(d.Details->isHidden());
    EXPECT_FALSE(d.btnConnect->isEnabled());
    EXPECT_EQ(db.onDisk().ReadList("_A_", "s").size(), 6u);
}

TEST(SiteManager, LeavingAModifiedSiteAsksUnlessAutoSaveAndClosingRemembersWhereItWas)
{
    Db db;
    db.group("A", {"one", "two"});
    {
        TfrmSite d(db.sites, db.prompt, false);
        d.Opening();
        EXPECT_EQ(d.ShownSite(), "one");
        d.txtServer->setText(QStringLiteral("changed.example"));
        db.prompt.confirm = false;
        click(d, QStringLiteral("two"));
        EXPECT_EQ(last(db.prompt), "保存改变到当前站点吗 ?");
        EXPECT_EQ(db.onDisk().ReadString("one", "IP"), "one.example");
        EXPECT_EQ(d.ShownSite(), "two");
        d.txtServer->setText(QStringLiteral("two.changed"));
        db.prompt.confirm = true;
        click(d, QStringLiteral("one"));
        EXPECT_EQ(db.onDisk().ReadString("two", "IP"), "two.changed");
        d.btnExitClick();
    }
    EXPECT_EQ(db.onDisk().ReadString("_LastData_", "Site"), "one");
    EXPECT_EQ(db.onDisk().ReadInteger("_LastData_", "Group", -1), 0);

    // With AutoSave nothing is asked; exiting saves too.
    db.prompt.asked.clear();
    {
        TfrmSite d(db.sites, db.prompt, true);
        d.Opening();
        EXPECT_EQ(d.ShownSite(), "one");  // where the last close left it
        d.txtPort->setText(QStringLiteral("990"));
        d.btnExitClick();
        EXPECT_TRUE(d.ChosenSite().empty());
    }
    EXPECT_TRUE(db.prompt.asked.empty());
    EXPECT_EQ(db.onDisk().ReadString("one", "Port"), "990");

    // A remembered group beyond the list keeps the first.
    db.sites.Sites().WriteInteger("_LastData_", "Group", 9);
    TfrmSite d(db.sites, db.prompt, true);
    d.Opening();
    EXPECT_EQ(d.GroupList->currentIndex(), 0);
}

TEST(SiteManager, PasswordsAsStoredDeletingRenamingAndResettingStatistics)
{
    Db db;
    db.group("A", {"empty", "none", "solo-neighbour"});
    db.sites.Sites().WriteString("empty", "User", "u");
    db.sites.Sites().WriteString("empty", "Pass", "\x7f");
    db.sites.Sites().WriteString("none", "User", "u");
    db.sites.Stats().WriteString("none", "ConnectCount", "1234567");
    db.sites.Stats().WriteString("none", "BytesDown", "9876543210");
    AppendBookmark(db.sites.Stats(), "none", {"docs", "/docs"});
    TfrmSite d(db.sites, db.prompt, true);
    d.Opening("empty");
    EXPECT_TRUE(d.txtPassword->text().isEmpty());
    EXPECT_EQ(d.chkSavePass->text(), QStringLiteral("没有密码"));
    EXPECT_TRUE(d.chkSavePass->isChecked());
    click(d, QStringLiteral("none"));
    EXPECT_EQ(d.chkSavePass->text(), QStringLiteral("没有密码"));
    EXPECT_FALSE(d.chkSavePass->isChecked());
    EXPECT_EQ(d.lblConnections->text(), QStringLiteral("1,234,567"));
    EXPECT_EQ(d.lblBytesDown->text(), QStringLiteral("9,876,543,210"));
    EXPECT_EQ(d.lblLastConnect->text(), QStringLiteral("未知"));

    // Renamed: the statistics and bookmarks go with it.
    db.prompt.texts = {"renamed"};
    d.btnRenameClick();
    EXPECT_EQ(rows(d.SiteList), (QStringList{"empty", "renamed", "solo-neighbour"}));
    EXPECT_EQ(d.ShownSite(), "renamed");
    EXPECT_FALSE(db.onDisk().SectionExists("none"));
    EXPECT_EQ(db.onDisk().ReadString("renamed", "User"), "u");
    EXPECT_EQ(db.sites.ReadStats("renamed").ConnectCount, 1234567);
    EXPECT_FALSE(db.sites.Stats().SectionExists("none"));
    // Reset: the counters go, the bookmarks stay.
    d.btnResetClick();
    EXPECT_EQ(d.lblConnections->text(), QStringLiteral("0"));
    TIniFile stats(db.path() + "stats.dat");
    stats.Load();
    EXPECT_FALSE(stats.Document().Get("renamed", "ConnectCount").has_value());
    EXPECT_EQ(ReadBookmarks(stats, "renamed"), (std::vector<TBookmark>{{"docs", "/docs"}}));

    // Delete two: asked first; the one before them is shown.
    click(d, QStringLiteral("renamed"));
    d.SiteList->item(2)->setSelected(true);
    db.prompt.confirm = false;
    d.btnDeleteSiteClick();
    EXPECT_EQ(d.SiteList->count(), 3);
    db.prompt.confirm = true;
    d.btnDeleteSiteClick();
    EXPECT_EQ(last(db.prompt), "从数据库移除站点吗 ?");
    EXPECT_EQ(rows(d.SiteList), QStringList{QStringLiteral("empty")});
    EXPECT_EQ(d.ShownSite(), "empty");
    EXPECT_FALSE(db.onDisk().SectionExists("renamed"));
    EXPECT_EQ(db.onDisk().ReadList("_A_", "s"), std::vector<std::string>{"empty"});
    // The only one left: the details go and nothing can connect.
    d.btnDeleteSiteClick();
    EXPECT_TRUE(d.Details->isHidden());
    EXPECT_FALSE(d.btnConnect->isEnabled() || d.btnDeleteSite->isEnabled());
}

TEST(SiteManager, AFailedSaveSaysSoAndKeepsTheChangeForTheNextSave)
{
    Db db;
    db.group("A", {"one"});
    TfrmSite d(db.sites, db.prompt, true);
    d.Opening();
    // sites.ini replaced by a folder: no rename can go over it (even as root).
    const QString file = db.dir.filePath("sites.ini");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    d.txtServer->setText(QStringLiteral("kept.example"));
    EXPECT_FALSE(d.SaveSite());
    EXPECT_EQ(last(db.prompt).rfind("无法保存站点文件: ", 0), 0u) << last(db.prompt);
    EXPECT_EQ(db.sites.ReadSite("one")->IP, "kept.example");
    ASSERT_TRUE(QDir().rmdir(file));
    EXPECT_TRUE(db.sites.SaveSites());
    EXPECT_EQ(db.onDisk().ReadString("one", "IP"), "kept.example");
}

TEST(SiteManager, ImportsATextListIntoTheGroupSortedAndDeletesAGroupWithItsSites)
{
    Db db;
    db.group("A", {"zeta"});
    db.group("B", {"keep"});
    const QString list = db.dir.filePath("list.txt");
    WriteTestFile(list, "no colon here\r\nmid:mid.example:u:p\r\nalpha:alpha.example:u:p:2121\r\n");
    TfrmSite d(db.sites, db.prompt, true);
    d.Opening();
    db.prompt.openPath = list.toStdString();
    d.btnImportClick();
    EXPECT_EQ(last(db.prompt), "导入完成: 2 新建条目, 0 更新条目.");
    EXPECT_EQ(rows(d.SiteList), (QStringList{"alpha", "mid", "zeta"}));
    EXPECT_EQ(db.onDisk().ReadList("_A_", "s"), (std::vector<std::string>{"alpha", "mid", "zeta"}));
    EXPECT_EQ(db.onDisk().ReadString("alpha", "Port"), "2121");

    db.prompt.confirm = true;
    d.btnDeleteGroupClick();
    EXPECT_EQ(last(db.prompt), "你确定你要删除这个站点组 \"A\" 吗? 那么这个组中的所有站点条目将丢失!");
    const TIniFile f = db.onDisk();
    EXPECT_EQ(f.ReadList("_Groups_", "g"), std::vector<std::string>{"B"});
    EXPECT_FALSE(f.SectionExists("alpha") || f.SectionExists("zeta") || f.SectionExists("_A_"));
    EXPECT_EQ(d.ShownSite(), "keep");
}

// ---------------------------------------------------------------- in the window

TEST(SiteManagerWindow, ConnectsFromTheDialogAndFromTheSiteMenuAndEditsTheCurrentSite)
{
    QueueWindow t;
    TfrmMain& w = *t.w;
    const quint16 port = RealServers::pyftpdlib().port;
    // F4: a group and a site made, then "连接" (the modified site saved first).
    w.SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        t.prompt.texts = {"R&D", "Lab & Co"};
        d.btnAddGroupClick();
        d.btnAddSiteClick();
        d.txtServer->setText(QStringLiteral("127.0.0.1"));
        d.txtPort->setText(QString::number(port));
        d.chkAnonymous->setChecked(false);
        d.txtUsername->setText(QString::fromLatin1(RealServers::User));
        d.txtPassword->setText(QString::fromLatin1(RealServers::Password));
        d.chkSavePass->setChecked(true);
        d.btnConnectClick();
    };
    w.SiteCommands().mnuSiteManagerClick();
    ASSERT_TRUE(t.idle()) << t.log().back();
    EXPECT_EQ(w.Workflow().CurrentSite, "Lab & Co");
    EXPECT_EQ(w.FTP().UserName, RealServers::User);
    EXPECT_EQ(w.Sites().ReadSite("Lab & Co")->Port, std::to_string(port));

    // The site menu shows "&" as it is, and gives the plain name back.
    QMenu* group = nullptr;
    for (QAction* a : w.SiteCommands().SiteMenu()->actions())
        if (a->menu() && a->text() == QStringLiteral("R&&D"))
            group = a->menu();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->actions().size(), 1);
    EXPECT_EQ(group->actions()[0]->text(), QStringLiteral("Lab && Co"));
    w.Workflow().CurrentSite.clear();
    group->actions()[0]->trigger();  // disconnects, and connects to the site of that name
    ASSERT_TRUE(t.idle());
    EXPECT_EQ(w.Workflow().CurrentSite, "Lab & Co");

    // Edit current site: its group chosen and the site shown.
    std::string shown;
    QString groupShown;
    w.SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        shown = d.ShownSite();
        groupShown = d.GroupList->currentText();
        d.btnExitClick();
    };
    w.SiteCommands().mnuEditCurrentSiteClick();
    EXPECT_EQ(shown, "Lab & Co");
    EXPECT_EQ(groupShown, QStringLiteral("R&D"));
    EXPECT_TRUE(w.FTP().IsConnected());  // leaving the dialog does not disconnect
}

TEST(SiteManagerWindow, LocalFilesOnTheCommandLineGoToTheChosenTargetSiteAndTheProgramEnds)
{
    OwnServerRun s({{QStringLiteral("in/old.txt"), "old"}}, 0);
    TfrmMain& w = *s.t.w;
    w.Sites().WriteGroups({"G"});
    w.Sites().WriteGroupSites("G", {"Own"});
    w.Sites().Sites().WriteString("Own", "RemoteDir", "/in");
    QTemporaryDir files;
    const QByteArray a = pattern(5000, 1), b = pattern(700, 2);
    WriteTestFile(files.filePath("a.bin"), a);
    WriteTestFile(files.filePath("b b.bin"), b);
    QString caption;
    w.SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        caption = d.windowTitle();
        EXPECT_TRUE(d.btnAddSite->isHidden());
        EXPECT_EQ(d.btnAddGroup->text(), QStringLiteral("OK"));
        d.btnAddGroupClick();
    };
    w.HandOffCommandLine({files.filePath("a.bin"), files.filePath("b b.bin")});
    EXPECT_EQ(w.QueueEntries().Count(), 2u);
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }, 30000)) << s.logText();
    EXPECT_EQ(caption, QStringLiteral("目标站点"));
    EXPECT_EQ(ReadTestFile(s.home + "/in/a.bin"), a.toStdString());
    EXPECT_EQ(ReadTestFile(s.home + "/in/b b.bin"), b.toStdString());

    // Cancel in the chooser: nothing connects, the files stay queued.
    QueueWindow again;
    again.w->Sites().WriteGroups({"G"});
    again.w->Sites().WriteGroupSites("G", {"Own"});
    bool cancelled = false;
    again.w->SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        d.btnDeleteGroupClick();
        cancelled = true;
    };
    again.w->HandOffCommandLine({files.filePath("a.bin")});
    ASSERT_TRUE(WaitFor([&] { return cancelled; }, 5000));
    EXPECT_EQ(again.w->Workflow().State(), SessionState::Disconnected);
    EXPECT_EQ(again.w->QueueEntries().Count(), 1u);

    // A start without arguments opens the site manager when the user asked for it.
    int opened = 0;
    again.w->SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        ++opened;
        d.btnExitClick();
    };
    again.w->Settings().ShowSiteManager = true;
    again.w->HandOffCommandLine({});
    EXPECT_TRUE(WaitFor([&] { return opened == 1; }, 5000));
}

TEST(SiteManager, NamesThatWouldMeetAListSectionOrEachOtherNeverReachTheFile)
{
    Db db;
    db.group("Work", {"alpha"});
    // A site from an earlier version's file whose section is what a group
    // "Old" would use for its list.
    TSiteRecord older;
    older.Name = "_Old_";
    older.IP = "older.example";
    db.sites.WriteSite(older);
    db.sites.SaveSites();
    TfrmSite d(db.sites, db.prompt, true);
    d.Opening();

    for (const char* reserved : {"Groups", "groups", "LastData", "Old"}) {
        db.prompt.texts = {reserved};
        d.btnAddGroupClick();
        EXPECT_NE(last(db.prompt).find("组名称"), std::string::npos) << reserved << ": " << last(db.prompt);
    }
    // The same group in other letters is that group, not a second list.
    db.prompt.texts = {"WORK"};
    d.btnAddGroupClick();
    EXPECT_EQ(d.GroupList->currentText(), QStringLiteral("Work"));

    for (const char* clash : {"_Work_", "_Groups_", "_lastdata_", "_x_"}) {
        db.prompt.texts = {clash};
        d.btnAddSiteClick();
        EXPECT_NE(last(db.prompt).find("_"), std::string::npos) << clash << ": " << last(db.prompt);
    }
    // Renaming is the same check.
    click(d, QStringLiteral("alpha"));
    db.prompt.texts = {"_Work_"};
    d.btnRenameClick();
    EXPECT_EQ(d.ShownSite(), "alpha");

    const TIniFile f = db.onDisk();
    EXPECT_EQ(f.ReadList("_Groups_", "g"), std::vector<std::string>{"Work"});
    EXPECT_EQ(f.ReadList("_Work_", "s"), std::vector<std::string>{"alpha"});
    EXPECT_EQ(f.ReadString("alpha", "IP"), "alpha.example");
    EXPECT_EQ(f.ReadString("_Old_", "IP"), "older.example");
    EXPECT_FALSE(f.SectionExists("_Groups__"));
    // An imported list cannot bring such a name in either.
    const QString list = db.dir.filePath("list.txt");
    WriteTestFile(list, "_Work_:evil.example:u:p\r\nfine:fine.example:u:p\r\n");
    db.prompt.openPath = list.toStdString();
    d.btnImportClick();
    const TIniFile after = db.onDisk();
    EXPECT_EQ(after.ReadList("_Work_", "s"), (std::vector<std::string>{"alpha", "fine"}));
    EXPECT_TRUE(after.ReadString("_Work_", "IP").empty());
}

TEST(SiteManager, TheSiteShownBeforeAnImportIsShownAfterItAndKeepsWhatIsTyped)
{
    Db db;
    db.group("A", {"keep"});
    const QString list = db.dir.filePath("list.txt");
    WriteTestFile(list, "new:new.example:u:p\r\n");
    TfrmSite d(db.sites, db.prompt, false);
    d.Opening();
    click(d, QStringLiteral("keep"));
    db.prompt.openPath = list.toStdString();
    d.btnImportClick();
    EXPECT_EQ(d.ShownSite(), "keep");
    EXPECT_EQ(d.txtSiteName->text(), QStringLiteral("keep"));
    EXPECT_EQ(d.txtServer->text(), QStringLiteral("keep.example"));
    d.txtServer->setText(QStringLiteral("changed.example"));
    EXPECT_TRUE(d.btnApply->isEnabled());
    d.SaveSite();
    EXPECT_EQ(db.onDisk().ReadString("keep", "IP"), "changed.example");
}

// The site manager reopens at the size the user gave it; Tab in the comment
// moves on instead of writing a tab into the file; the site buttons have
// their keys.
TEST(SiteManagerWindow, ReopensAtItsSizeAndTheCommentBoxTabsOn)
{
    QueueWindow t;
    TfrmMain& w = *t.w;
    w.SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        d.show();
        d.resize(780, 590);
        EXPECT_TRUE(d.btnAddSite->text().contains(QLatin1Char('&')));
        EXPECT_TRUE(d.btnDeleteSite->text().contains(QLatin1Char('&')));
        t.prompt.texts = {"tabbed"};
        d.btnAddSiteClick();
        d.txtServer->setText(QStringLiteral("h.example"));
        d.SiteMemo->setFocus();
        QTest::keyClicks(d.SiteMemo, QStringLiteral("a"));
        QTest::keyClick(d.SiteMemo, Qt::Key_Tab);
        QTest::keyClicks(d.SiteMemo, QStringLiteral("b"));
        EXPECT_EQ(d.SiteMemo->toPlainText(), QStringLiteral("ab"));
        d.SaveSite();
        d.btnExitClick();
    };
    w.SiteCommands().mnuSiteManagerClick();
    EXPECT_EQ(w.Sites().ReadSite("tabbed")->Comment, std::vector<std::string>{"ab"});
    QSize reopened;
    w.SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        d.show();
        reopened = d.size();
        d.btnExitClick();
    };
    w.SiteCommands().mnuSiteManagerClick();
    EXPECT_EQ(reopened, QSize(780, 590));
}

// A site whose protocol is SFTP: the port follows the choice (22, and 21
// again for FTP), TLS is FTP's only, sites.ini says "Protocol=SFTP", and the
// site logs in over SFTP into its remote folder. An sftp:// address typed in
// the quick-connect field comes back from the history as SFTP.
TEST(SiteManagerWindow, AnSftpSiteAndAnSftpHistoryItemLogInOverSsh)
{
    RealServers::OwnSshd server;
    QTemporaryDir remote, ssh;
    WriteTestFile(remote.path() + QStringLiteral("/在这里.txt"), "x");
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("ftptest"), remote.path()});
    QueueWindow t;
    TfrmMain& w = *t.w;
    t.prompt.hostKey = true;
    w.FTP().SshDir = ssh.path().toStdString();
    w.SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        t.prompt.texts = {"SSH"};
        d.btnAddSiteClick();
        d.txtServer->setText(QStringLiteral("127.0.0.1"));
        EXPECT_EQ(d.txtPort->text(), QStringLiteral("21"));
        d.cboProtocol->setCurrentIndex(1);
        EXPECT_EQ(d.txtPort->text(), QStringLiteral("22"));
        EXPECT_FALSE(d.cboEncryption->isEnabled());
        d.cboProtocol->setCurrentIndex(0);
        EXPECT_EQ(d.txtPort->text(), QStringLiteral("21"));
        EXPECT_TRUE(d.cboEncryption->isEnabled());
        d.cboProtocol->setCurrentIndex(1);
        d.txtPort->setText(QString::number(server.port));
        d.chkAnonymous->setChecked(false);
        d.txtUsername->setText(QStringLiteral("ftptest"));
        d.txtPassword->setText(QStringLiteral("ftppass"));
        d.chkSavePass->setChecked(true);
        d.txtRemotePath->setText(remote.path());
        d.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/sftp-site-screenshot.png"));
        d.btnConnectClick();
    };
    w.SiteCommands().mnuSiteManagerClick();
    ASSERT_TRUE(t.idle()) << t.log().back();
    EXPECT_TRUE(w.FTP().Sftp);
    EXPECT_EQ(w.Sites().ReadSite("SSH")->Protocol, "SFTP");
    EXPECT_EQ(w.RemotePane().Directory(), remote.path().toStdString() + "/");
    EXPECT_GE(t.row(w.RemotePane().View(), QStringLiteral("在这里.txt")), 0);
    EXPECT_TRUE(w.FTP().Connected());
    // Reopened, the site shows SFTP with its port.
    w.SiteCommands().SiteManagerOpened = [&](TfrmSite& d) {
        EXPECT_EQ(d.cboProtocol->currentIndex(), 1);
        EXPECT_EQ(d.txtPort->text(), QString::number(server.port));
        d.btnExitClick();
    };
    w.SiteCommands().mnuEditCurrentSiteClick();

    // Typed, then from the history: SFTP again, with the stored password.
    w.QuickConnect().Disconnect();
    w.Workflow().CurrentSite.clear();
    w.QuickConnect().ServerField()->setEditText(
        QStringLiteral("sftp://ftptest:ftppass@127.0.0.1:%1%2/").arg(server.port).arg(remote.path()));
    w.QuickConnect().Connect();
    ASSERT_TRUE(t.idle()) << t.logText();
    EXPECT_EQ(w.QuickConnect().ServerField()->currentText(), QStringLiteral("sftp://127.0.0.1"));
    ASSERT_EQ(w.QuickConnect().ServerField()->count(), 1);
    EXPECT_EQ(w.QuickConnect().ServerField()->itemText(0),
              QStringLiteral("sftp://127.0.0.1:ftptest:********:%1").arg(server.port));
    w.QuickConnect().Disconnect();
    w.FTP().Sftp = false;
    w.QuickConnect().ServerField()->setCurrentIndex(0);
    w.QuickConnect().Connect();
    ASSERT_TRUE(t.idle()) << t.logText();
    EXPECT_TRUE(w.FTP().Sftp);
    EXPECT_EQ(w.FTP().UserPassword, "ftppass");
    EXPECT_EQ(w.FTP().Port, server.port);
    EXPECT_EQ(w.QuickConnect().ServerField()->count(), 1);  // the same entry: nothing new
}
