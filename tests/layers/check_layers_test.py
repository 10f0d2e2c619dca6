"""The layer check on small trees: each case plants files and names what the
check must report (nothing, for an allowed include)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_layers  # noqa: E402

CASES = [
    # (file, its include, the report's text; None when allowed)
    ("trellis/plugins/tray_plugin.cpp", "trellis/app/plugin_host.h", None),
    ("trellis/app/windows.cpp", "trellis/app/app_state.h", None),
    ("src/lib/run.cpp", "trellis/plugins/core_plugins.h", None),
    ("trellis/backend/gtk/gtk_menu.cpp", "trellis/backend/gtk/web_extension/posted_call_message.h", None),
    ("trellis/app/application.cpp", "trellis/plugins/core_plugins.h", "trellis/app may not include trellis/plugins"),
    ("trellis/app/application.cpp", "trellis/backend/headless/headless_backend.h",
     "trellis/app may not include trellis/backend/headless"),
    ("trellis/app/application.cpp", "trellis/backend/gtk/gtk_backend.h", "trellis/app may not include trellis/backend/gtk"),
    ("trellis/plugins/menu_model.cpp", "trellis/app/app_state.h", "private to trellis/app"),
    ("src/lib/run.cpp", "trellis/app/app_state.h", "private to trellis/app"),
    ("trellis/base/panic.cpp", "trellis/app/application.h", "trellis/base may not include trellis/app"),
    ("trellis/app/menus.cpp", "context/hosts.h", "trellis/app may not include context"),
    ("trellis/plugins/app_plugin.cpp", "src/lib/run.h", "trellis/plugins may not include src/lib"),
    ("trellis/backend/backend.cpp", "trellis/app/app_context.h", "trellis/backend may not include trellis/app"),
    ("trellis/app/menus.cpp", "trellis/nowhere.h", "in no folder of the map"),
    ("trellis/newfolder/thing.cpp", "trellis/base/result.h", "has no row in the map"),
]


def reports_for(path, include):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, os.path.dirname(path)))
        with open(os.path.join(root, path), "w", encoding="utf-8") as planted:
            planted.write(f'#include <vector>\n  #  include "{include}"\n')
        return check_layers.violations(root)


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for path, include, wanted in CASES:
            with self.subTest(path=path, include=include):
                reports = reports_for(path, include)
                if wanted is None:
                    self.assertEqual(reports, [])
                else:
                    self.assertEqual(len(reports), 1, reports)
                    self.assertIn(wanted, reports[0])
                    self.assertTrue(reports[0].startswith(path + ":"), reports[0])

    def test_report_names_the_line(self):
        self.assertTrue(reports_for("trellis/app/menus.cpp", "src/main.h")[0].startswith("trellis/app/menus.cpp:2:"))


if __name__ == "__main__":
    unittest.main()
