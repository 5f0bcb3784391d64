#!/usr/bin/env python3
"""The layer check over small source trees: one include per case, against the real layer list."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lib" / "check-layers"

# (file under src/, its one include line, expected to pass, text the failure names)
CASES = [
    ("app/settings.cpp", '#include "core/json.h"', True, None),
    ("app/settings.cpp", '#include "app/events.h"', True, None),
    ("platform/linux/tray.cpp", '#include "platform/tray_host.h"', True, None),
    ("platform/linux/tray.cpp", "#include <gtk/gtk.h>", True, None),
    ("app/program/program.cpp", '#include "platform/linux/web_shell.h"', True, None),
    ("platform/linux/web_shell.cpp", '#include "shell/bridge_router.h"', False,
     "platform/linux/web_shell.cpp:1: platform/linux may not include shell/bridge_router.h"),
    ("platform/global_shortcuts.h", '#include "app/accelerator.h"', False,
     "platform may not include app/accelerator.h"),
    ("core/json.cpp", '#include "app/settings.h"', False, "core may not include app/settings.h"),
    ("core/json.cpp", "#include <recording/recorder.h>", False,
     "core may not include recording/recorder.h"),
    ("app/program/program.cpp", "#include <platform/linux/web_shell.h>", True, None),
    ("core/json.cpp", "#include <nlohmann/json.hpp>", True, None),
    ("upload/services.cpp", '#include "platform/linux/secret_service_store.h"', False,
     "upload may not include platform/linux/secret_service_store.h"),
    ("capture/screens.cpp", "#include <X11/Xlib.h>", False,
     "only platform/linux may include the desktop library header <X11/Xlib.h>"),
    ("newfolder/thing.cpp", '#include "core/json.h"', False, "folder newfolder has no line"),
]


class CheckLayers(unittest.TestCase):
    def test_each_include_against_the_layer_list(self):
        for path, include, passes, named in CASES:
            with self.subTest(path=path, include=include), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp) / "src"
                (src / path).parent.mkdir(parents=True)
                (src / path).write_text(include + "\n")
                run = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True,
                                     text=True)
                self.assertEqual(run.returncode == 0, passes, run.stderr)
                if named:
                    self.assertIn(named, run.stderr)

    def test_the_repository_keeps_its_layers(self):
        run = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
