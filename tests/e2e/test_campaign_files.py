"""The campaign file through a hosted run of the real program, stopped with SIGTERM: a file
that loads to nothing stays as it was, a file taken in part is kept aside beside the new one,
and values read in a category group are saved in it again."""
import glob
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, read_text  # noqa: E402
DECLARATION = '<?xml version="1.0" encoding="iso-8859-1"?>\r\n'
STATS = ('\t\t<category name="Stats" mergeid="m" baseicon="1" decalicon="0">\r\n'
         '\t\t\t<hp type="number">5</hp>\r\n'
         '\t\t\t<name type="string">Orc</name>\r\n'
         '\t\t</category>\r\n')


def read_bytes(path):
    # The file as written, line ends included.
    with open(path, encoding="latin-1", newline="") as f:
        return f.read()


def write_db(run, text):
    run.write_database(text)


class CampaignFiles(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def host_and_stop(self):
        run = self.run_
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertEqual(run.terminate(), 0, run.output())

    def test_a_file_that_loads_to_nothing_is_not_saved_over(self):
        run = self.run_
        # A current-form file whose root lost its version is read in the old form: nothing in it
        # is a node there.
        text = (DECLARATION + '<root>\r\n\t<notes>\r\n\t\t<text type="string">the whole campaign</text>\r\n'
                '\t</notes>\r\n</root>\r\n')
        write_db(run, text)
        run.start()
        self.assertTrue(run.wait_for(lambda: run.process.poll() is not None, STARTUP), "the host kept running")
        self.assertEqual(run.process.returncode, 1, run.output())
        self.assertIn("Error loading data", run.output())
        self.assertEqual(read_bytes(run.campaign_file("db.xml")), text)
        self.assertFalse(os.path.exists(run.campaign_file("db.restore.xml")))

    def test_a_file_taken_in_part_is_kept_beside_the_new_one(self):
        run = self.run_
        deep = "<d>" * 140 + '<leaf type="number">7</leaf>' + "</d>" * 140
        text = (DECLARATION + '<root version="2.2">\r\n\t<keep type="string">kept</keep>\r\n\t' + deep +
                '\r\n</root>\r\n')
        write_db(run, text)
        self.host_and_stop()
        kept = glob.glob(run.campaign_file("db.kept-*.xml"))
        self.assertEqual(len(kept), 1, os.listdir(os.path.dirname(run.campaign_file("db.xml"))))
        self.assertEqual(read_bytes(kept[0]), text)
        saved = read_bytes(run.campaign_file("db.xml"))
        self.assertNotEqual(saved, text)
        self.assertIn('<keep type="string">kept</keep>', saved)
        console = read_text(os.path.join(run.data, "console.log"))
        self.assertIn("Database Warning", console)
        self.assertIn(os.path.basename(kept[0]), console)

    def test_values_read_in_a_category_group_are_saved_in_it(self):
        run = self.run_
        text = DECLARATION + '<root version="2.2">\r\n\t<npc>\r\n' + STATS + '\t</npc>\r\n</root>\r\n'
        write_db(run, text)
        self.host_and_stop()
        self.assertIn(STATS, read_bytes(run.campaign_file("db.xml")))
        self.assertEqual(glob.glob(run.campaign_file("db.kept-*")), [])


if __name__ == "__main__":
    unittest.main()
