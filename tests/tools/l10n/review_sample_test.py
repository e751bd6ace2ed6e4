"""The review sample: what it must always hold, that it is reproducible, and what it leaves out."""

import json
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "tools" / "l10n"))
import review_sample as rs  # noqa: E402

DATA = REPO / "app" / "l10n" / "data"


def write(path, obj):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(obj, ensure_ascii=False), encoding="utf-8")


class ShippedCatalogues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = rs.load(DATA, rs.LANGUAGES)
        cls.samples = {lang: rs.draw(cls.keys, lang, 13, 40) for lang in rs.LANGUAGES}

    def test_every_language_sample_holds_what_review_needs(self):
        for lang, sample in self.samples.items():
            with self.subTest(lang=lang):
                chosen = [k for k, _ in sample]
                # The keys it must hold can outnumber the size; then nothing is drawn at random.
                needed = [k for k, why in sample if "random" not in why]
                self.assertEqual(len(chosen), max(40, len(needed)))
                self.assertEqual(len({k.order for k in chosen}), len(chosen), "a key drawn twice")
                areas = {k.where for k in self.keys if lang in k.texts}
                self.assertEqual({k.where for k in chosen}, areas, "an area left out")
                plurals = [k for k in chosen if k.kind == "plural"]
                self.assertGreaterEqual(len(plurals), 3)
                own = {k.order for k in self.keys if lang in k.texts and k.own_position(lang)}
                self.assertLessEqual(own, {k.order for k in chosen},
                                     "a key with its own argument position left out")

    def test_plural_rows_show_every_form_the_language_writes(self):
        for lang in ("ar", "pt"):
            rows = rs.rows(self.samples[lang], lang, [])
            by_key = {k.name: k for k, _ in self.samples[lang]}
            for r in rows:
                if r["kind"] == "plural":
                    self.assertEqual([t["form"] for t in r["texts"]],
                                     list(by_key[r["key"]].texts[lang]), r["key"])

    def test_same_seed_draws_the_same_sample_and_another_seed_another(self):
        again = rs.draw(self.keys, "fa", 13, 40)
        self.assertEqual([k.order for k, _ in again], [k.order for k, _ in self.samples["fa"]])
        other = rs.draw(self.keys, "fa", 14, 40)
        self.assertNotEqual([k.order for k, _ in other],
                            [k.order for k, _ in self.samples["fa"]])


class SmallRoot(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = Path(self.tmp.name)
        self.root = root
        keys = [{"key": f"k{i}", "kind": "text"} for i in range(6)]
        keys.append({"key": "same", "kind": "text", "flags": {"sameInAllLanguages": True}})
        keys.append({"key": "named", "kind": "args", "args": [{"name": "name"}],
                     "flags": {"position": {"name": {"first": ["fa"], "last": ["en", "de"]}}}})
        write(root / "fam" / "main" / "schema.json", {"keys": keys})
        texts = {f"k{i}": f"Text {i}" for i in range(6)}
        texts["same"] = "GIF"
        write(root / "fam" / "main" / "en.json", dict(texts, named="Hello {name}"))
        write(root / "fam" / "main" / "fa.json",
              dict(texts, k0="می\u200cتوانم", named="{name} سلام"))
        write(root / "fam" / "main" / "de.json", dict(texts, named="Hallo {name}"))
        write(root / "fam" / "pending" / "schema.json",
              {"englishOnly": True, "keys": [{"key": "p", "kind": "text"}]})
        write(root / "fam" / "pending" / "en.json", {"p": "Pending"})

    def tearDown(self):
        self.tmp.cleanup()

    def test_untranslated_and_identical_texts_are_never_drawn(self):
        keys = rs.load(self.root, ["fa", "de"])
        for lang in ("fa", "de"):
            names = {k.name for k, _ in rs.draw(keys, lang, 1, 40)}
            self.assertNotIn("p", names)
            self.assertNotIn("same", names)
            self.assertEqual(len(names), 7, "the sample is not filled from what there is")

    def test_own_position_is_kept_even_in_a_tiny_sample(self):
        keys = rs.load(self.root, ["fa", "de"])
        fa = rs.draw(keys, "fa", 1, 1)
        self.assertIn("named", {k.name for k, _ in fa})
        de = {k.name: why for k, why in rs.draw(keys, "de", 1, 40)}
        self.assertNotIn("own argument position", de["named"], "German stands like English")

    def test_sheet_and_page_data_show_invisible_characters_rules_and_terms(self):
        out = self.root / "out"
        write(self.root / "glossary" / "fa.json", [{"en": "text", "use": "متن", "avoid": []}])
        self.assertEqual(rs.main(["--root", str(self.root), "--glossary", str(self.root / "glossary"),
                                  "--lang", "fa", "--out", str(out)]), 0)
        sheet = (out / "fa.md").read_text(encoding="utf-8")
        self.assertIn("می\u27e8ZWNJ\u27e9توانم", sheet)
        self.assertIn("glossary: text \u2192 متن", sheet)
        self.assertIn("{name} stands first (differs from English)", sheet)
        page = json.loads((out / "fa.json").read_text(encoding="utf-8"))
        self.assertTrue(page["rtl"])
        self.assertEqual([r["n"] for r in page["rows"]], list(range(1, 8)))

    def test_pages_never_split_a_row_and_keep_every_row(self):
        keys = rs.load(self.root, ["fa"])
        rows = rs.rows(rs.draw(keys, "fa", 1, 40), "fa", [])
        pages = rs.paginate(rows, 3)
        self.assertGreater(len(pages), 1)
        self.assertEqual([r["n"] for p in pages for r in p], [r["n"] for r in rows])
        self.assertTrue(all(p for p in pages))


if __name__ == "__main__":
    unittest.main()
