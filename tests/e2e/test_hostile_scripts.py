"""Quorvik hosting the sample ruleset with an extension whose scripts try to leave the sandbox,
crash the matcher, run past the budget, call a method of a gone object and include one file
over and over: the host starts, logs each as a Script error, goes on, and saves what onClose
wrote."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import QuorvikRun, read_text  # noqa: E402

BINARY_DIR = os.environ["QV_BINARY_DIR"]
LEVELS = 16

SCRIPTS = {
    # Closes its chunk early: outside it, it would replace tostring for everyone and loop.
    "BreakOut": "end, (function() tostring = function() return 'hijacked' end while true do end end)(), "
                "function(...)",
    "PatternStack": "function onInit() string.find(string.rep('a', 200000), string.rep('a?', 200000)) end",
    "PatternSlow": "function onInit() ('a'):rep(600):find('.-.-.-.-b') end",
    "LongRepeat": "function onInit() while true do local s = ('x'):rep(2^25) end end",
    "KeptMethod": "function onInit() local n = DB.createNode('hostile.gone') local get = n.getName "
                  "n.delete() get() end",
    "Closer": "function onClose() CampaignRegistry.hostileClosed = 'yes' end",
    "Zafter": "function onInit() print('after the hostile scripts: ' .. tostring(1 + 1)) end",
}


def install_extension(data):
    folder = os.path.join(data, "extensions", "Hostile")
    os.makedirs(folder)
    base = "".join('<script name="%s">%s</script>' % item for item in SCRIPTS.items())
    with open(os.path.join(folder, "extension.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\n<root><properties><name>Hostile</name>'
                '<version>1.0</version></properties><base>%s'
                '<includefile source="d0.xml"/><includefile source="d0.xml"/></base></root>' % base)
    # Each file includes the next one twice: 2^16 parses if every include read its file.
    for i in range(LEVELS):
        with open(os.path.join(folder, "d%d.xml" % i), "w") as f:
            f.write('<root><includefile source="d%d.xml"/><includefile source="d%d.xml"/></root>' % (i + 1, i + 1))
    with open(os.path.join(folder, "d%d.xml" % LEVELS), "w") as f:
        f.write("<root/>")


class HostileScripts(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def test_the_host_logs_each_and_goes_on(self):
        run = self.run_
        install_extension(run.data)
        with open(run.campaign_file("extensionstate.xml"), "w") as f:
            f.write('<extensionstate version="2.2"><extension name="Hostile"><loaded /></extension>'
                    '</extensionstate>')
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, 120), run.output())
        self.assertEqual(run.terminate(), 0, run.output())

        console = read_text(os.path.join(run.data, "console.log"))
        errors = [line for line in console.splitlines() if "Script Error: " in line]
        self.assertTrue(any("BreakOut" in line for line in errors), console)
        self.assertTrue(any("pattern too complex" in line for line in errors), console)
        self.assertGreaterEqual(sum("script stopped" in line for line in errors), 2, console)
        self.assertTrue(any("getName: the object of this method no longer exists" in line for line in errors),
                        console)
        self.assertIn("after the hostile scripts: 2", console)
        self.assertNotIn("hijacked", console)
        self.assertIn('["hostileClosed"] = "yes"', read_text(run.campaign_file("CampaignRegistry.lua")))


if __name__ == "__main__":
    unittest.main()
