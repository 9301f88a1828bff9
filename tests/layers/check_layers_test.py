#!/usr/bin/env python3
"""The layering check accepts a tree that keeps the rules and names the file,
the line and the rule of every include that breaks one."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers"


def make_tree(base, files):
    (base / "scripts" / "layers").mkdir(parents=True)
    shutil.copy(ROOT / "scripts" / "layers" / "rules.txt", base / "scripts" / "layers" / "rules.txt")
    for rel, text in files.items():
        path = base / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run(base):
    return subprocess.run([sys.executable, str(CHECK), str(base)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_allowed_includes_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            base = Path(tmp)
            make_tree(base, {
                "platform/zarn_ui/text.cpp": '#include "zarn_ui/text.h"\n#include <string>\n',
                "platform/zarn_ui/qt/host.cpp": "#include <QWidget>\n",
                "apps/mail/src/engine/worker/worker.cpp":
                    '#include "net/imap/session.h"\n#include "model/accounts/credential.h"\n',
                "apps/mail/src/net/imap_session/account_log_in.cpp":
                    '#include "model/accounts/account_settings.h"\n',
                "apps/mail/src/engine/verification/verify.cpp":
                    '#include "net/imap_session/log_in.h"\n',
                "apps/mail/src/ui/panes/pane.cpp": '#include "ui/view/mail_view.h"\n',
                "apps/mail/src/net/smtp_submission/submit.cpp":
                    '#include "message/assembly/message.h"\n',
            })
            result = run(base)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(result.stdout, "")

    def test_each_broken_rule_is_reported_with_file_line_and_rule(self):
        cases = [
            ("platform/accounts/store.cpp", '#include "engine/worker/engine.h"',
             "platform code never includes application code"),
            ("platform/zarn_ui/button.cpp", "#include <QPainter>",
             "the toolkit contract never includes Qt"),
            # Each layer upwards.
            ("apps/mail/src/model/record/record.h", '#include "message/reading/mime.h"',
             "the model includes no other layer"),
            ("apps/mail/src/message/reading/record_builder.cpp", '#include "net/tls/tls.h"',
             "messages include only the model below them"),
            ("apps/mail/src/net/smtp/client.cpp", '#include "engine/worker/request.h"',
             "the network layer never includes the engine"),
            ("apps/mail/src/engine/worker/live.cpp", '#include "zarn_ui/widget.h"',
             "the engine never includes the suite, the window or the toolkit"),
            ("apps/mail/src/engine/worker/live.cpp", '#include "ui/shell/mail_app.h"',
             "the engine never includes the suite, the window or the toolkit"),
            ("apps/mail/src/suite/search/mail_catalog.cpp", '#include "ui/view/mail_view.h"',
             "what Mail offers the suite"),
            # The finer rules inside layers.
            ("apps/mail/src/net/imap/session.cpp", '#include "model/accounts/account_settings.h"',
             "protocol code"),
            ("apps/mail/src/model/document/mail_document.cpp",
             '#  include "engine/worker/request.h"',
             "the mail document never includes the engine"),
            ("apps/mail/src/net/imap_session/session.h",
             '#include "model/accounts/account_settings.h"',
             "the IMAP session takes a server and a log-in, not account settings"),
            ("apps/mail/src/engine/verification/verify.cpp", '#include "engine/worker/live.h"',
             "verification never includes the engine's worker"),
            ("apps/mail/src/ui/panes/pane_input.cpp", '#include "ui/shell/mail_app.h"',
             "the panes and the view state never include the shell"),
        ]
        for rel, include, rule in cases:
            with self.subTest(rel=rel, include=include), tempfile.TemporaryDirectory() as tmp:
                base = Path(tmp)
                make_tree(base, {rel: "// a comment first\n" + include + "\n"})
                result = run(base)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{rel}:2: {rule}", result.stdout)


if __name__ == "__main__":
    unittest.main()
