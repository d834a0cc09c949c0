"""Quorvik as a real process with hostile and foreign XML dropped into its folders: a nesting
bomb in an extension pack and in the campaign database, and a campaign database in UTF-8."""
import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, read_text  # noqa: E402
# Stray closing tags first, then the elements: the guard once counted this as shallow.
BOMB = "</x>" * 200000 + "<a>" * 200000


class HostileXml(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def test_a_nesting_bomb_in_a_dropped_in_extension_does_not_stop_the_host(self):
        run = self.run_
        os.makedirs(os.path.join(run.data, "extensions"))
        with zipfile.ZipFile(os.path.join(run.data, "extensions", "X.ext"), "w") as pack:
            pack.writestr("extension.xml", BOMB)
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertEqual(run.terminate(), 0, run.output())
        self.assertTrue(os.path.exists(run.campaign_file("db.xml")))

    def test_a_nesting_bomb_as_campaign_database_is_refused_and_kept(self):
        run = self.run_
        with open(run.campaign_file("db.xml"), "w") as f:
            f.write(BOMB)
        run.start()
        self.assertTrue(run.wait_for(lambda: run.process.poll() is not None, STARTUP), "the host kept running")
        self.assertEqual(run.process.returncode, 1, run.output())
        self.assertIn("Elements nested too deeply", run.output())
        self.assertEqual(read_text(run.campaign_file("db.xml")), BOMB)

    def test_a_utf8_campaign_database_keeps_its_characters(self):
        run = self.run_
        with open(run.campaign_file("db.xml"), "wb") as f:
            f.write('\ufeff<?xml version="1.0" encoding="utf-8"?>\n<root version="2.2">\n'
                    '\t<cafe type="string">caf\u00e9 cr\u00e8me</cafe>\n</root>\n'.encode("utf-8"))
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertEqual(run.terminate(), 0, run.output())
        db = read_text(run.campaign_file("db.xml"))
        self.assertIn('<cafe type="string">caf&#233; cr&#232;me</cafe>', db)


if __name__ == "__main__":
    unittest.main()
