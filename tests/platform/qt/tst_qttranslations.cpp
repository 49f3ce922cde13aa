// Qt's own texts in Chinese whatever the desktop's language (the test runs under C.UTF-8): the
// message box's standard button and a line edit's context menu, from Debian's catalogs.
#include "platform/qt/QtTranslations.h"

#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The texts of a line edit's context menu, without separators and shortcuts.
QStringList ContextMenuTexts() {
    QLineEdit edit(QStringLiteral("text"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0);
    return texts;
}

QString OkButtonText() {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("x"),
                    QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

} // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT
private slots:
    void englishWithoutThem();
    void chineseWithThem();
    void missingFolderLeavesEnglish();
};

void TestQtTranslations::englishWithoutThem() {
    // First, before anything is installed: what Qt shows by itself.
    QCOMPARE(OkButtonText(), QStringLiteral("OK"));
    QCOMPARE(ContextMenuTexts(),
             (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}));
}

void TestQtTranslations::chineseWithThem() {
    const QStringList installed = InstallQtTranslations(*qApp);
    QVERIFY2(installed.contains(QStringLiteral("qtbase")),
             qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCOMPARE(OkButtonText(), QStringLiteral("确定"));
    QCOMPARE(ContextMenuTexts(), (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)",
                                              "粘贴(&P)", "删除", "全选"}));
}

void TestQtTranslations::missingFolderLeavesEnglish() {
    QTemporaryDir empty;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("translations")));
    QCOMPARE(InstallQtTranslations(*qApp, empty.path()), QStringList());
}

QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
