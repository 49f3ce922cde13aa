#pragma once

#include <QUrl>

// Where a page may go. The service comes over plain HTTP, so whoever is on the way can answer with
// any page: its links and scripts reach the web only, never the desktop's handlers of other
// schemes (a share, a shell, a package tool). A mail link the learner clicks is the one
// exception, and only after a question.
enum TNavigationVerdict {
    nvAllow,   // the engine loads it
    nvAskMail, // the learner is asked; on yes the desktop's mail program gets the address
    nvRefuse,  // nothing happens
};

// `mainFrame`: the page itself rather than a frame in it; `linkClicked`: the learner clicked a
// link (not a script, a form, a redirect).
TNavigationVerdict NavigationVerdict(const QUrl& url, bool mainFrame, bool linkClicked);

// The mail address a mailto: address names, for the question (no query, no scheme).
QString MailAddressOf(const QUrl& url);
// What the desktop's mail program gets for a mailto: address: the address and only the fields
// of a plain message (to, cc, bcc, subject, body); others, such as a mail program's "attach"
// naming a local file, are dropped.
QUrl MailUrlToOpen(const QUrl& url);
