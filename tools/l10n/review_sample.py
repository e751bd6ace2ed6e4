#!/usr/bin/env python3
"""Draws the review sample of one language's catalogue texts, reproducibly.

The sample holds --size keys (40 by default, more when the keys below outnumber it) of the
translated areas and always contains:
  - every key whose position rule puts an argument somewhere else than English does;
  - at least three plural keys, shown with all their forms;
  - at least one key of every area;
and is filled up with keys drawn at random. The same seed gives the same sample.

  tools/l10n/review_sample.py --lang fa                      # review sheet on stdout
  tools/l10n/review_sample.py --out review/ --seed 7         # sheets for all 13 languages
  tools/l10n/review_sample.py --lang ur --out review/ --shot  # and screenshots of the page

The sheet (<lang>.md) lists per key the English text, the language's text (every plural form),
the text again with invisible characters made visible, the rules the key carries and the
glossary terms the English text uses. <lang>.json holds the same rows for the review page
(tools/l10n/review_page.cpp), which --shot captures under Xvfb with scripts/shot.
"""

import argparse
import json
import random
import re
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
LANGUAGES = ["ar", "ckb", "da", "de", "es", "fa", "fi", "it", "ku", "nb", "pt", "sv", "ur"]
RTL = {"ar", "ckb", "fa", "ur"}
FORMS = ["zero", "one", "two", "few", "many", "other"]
MIN_PLURALS = 3
# Characters a reviewer cannot see but must check.
VISIBLE = {
    "\u200c": "\u27e8ZWNJ\u27e9",
    "\u200d": "\u27e8ZWJ\u27e9",
    "\u200e": "\u27e8LRM\u27e9",
    "\u200f": "\u27e8RLM\u27e9",
    "\u00a0": "\u27e8NBSP\u27e9",
    "\u202f": "\u27e8NNBSP\u27e9",
    "\n": "\u23ce",
}


class Key:
    def __init__(self, family, area, schema, order):
        self.family = family
        self.area = area
        self.name = schema["key"]
        self.kind = schema.get("kind", "text")
        self.flags = schema.get("flags", {})
        self.order = order
        self.texts = {}  # language -> {form: text}

    @property
    def where(self):
        return f"{self.family}/{self.area}"

    def positions(self, lang):
        """{argument: position} for the language, from the position flag."""
        out = {}
        for arg, places in self.flags.get("position", {}).items():
            for place, langs in places.items():
                if lang in langs:
                    out[arg] = place
        return out

    def own_position(self, lang):
        """The arguments whose position differs from the English one."""
        mine, english = self.positions(lang), self.positions("en")
        return {a: p for a, p in mine.items() if english.get(a) != p}


def load(root, languages):
    """Every key of the translated areas, in data order. English-only areas have nothing to
    review and are left out."""
    keys = []
    for fam_dir in sorted(p for p in root.iterdir() if p.is_dir()):
        for area_dir in sorted(p for p in fam_dir.iterdir() if p.is_dir()):
            schema_path = area_dir / "schema.json"
            if not schema_path.exists():
                continue
            schema = json.loads(schema_path.read_text(encoding="utf-8"))
            if schema.get("englishOnly") is True:
                continue
            area_keys = [Key(fam_dir.name, area_dir.name, k, len(keys) + i)
                         for i, k in enumerate(schema.get("keys", []))]
            for lang in ["en"] + languages:
                path = area_dir / f"{lang}.json"
                if not path.exists():
                    continue
                data = json.loads(path.read_text(encoding="utf-8"))
                for k in area_keys:
                    value = data.get(k.name)
                    if isinstance(value, str):
                        k.texts[lang] = {"other": value}
                    elif isinstance(value, dict):
                        k.texts[lang] = {f: value[f] for f in FORMS if f in value}
            keys.extend(area_keys)
    return keys


def draw(keys, lang, seed, size):
    """Returns [(key, reasons)] in data order."""
    rng = random.Random(f"{seed}/{lang}")
    # A text that is the same in every language has nothing to review.
    pool = [k for k in keys if lang in k.texts and "en" in k.texts and
            not k.flags.get("sameInAllLanguages")]
    chosen = {}

    def take(k, reason):
        chosen.setdefault(k.order, (k, []))[1].append(reason)

    for k in pool:
        if k.own_position(lang):
            take(k, "own argument position")
    plurals = [k for k in pool if k.kind == "plural"]
    have = sum(1 for k, _ in chosen.values() if k.kind == "plural")
    missing = [k for k in plurals if k.order not in chosen]
    for k in rng.sample(missing, max(0, min(len(missing), MIN_PLURALS - have))):
        take(k, "plural")
    for area in sorted({k.where for k in pool}):
        if not any(k.where == area for k, _ in chosen.values()):
            take(rng.choice([k for k in pool if k.where == area]), "area")
    rest = [k for k in pool if k.order not in chosen]
    for k in rng.sample(rest, max(0, min(len(rest), size - len(chosen)))):
        take(k, "random")
    return [chosen[o] for o in sorted(chosen)]


def glossary_terms(glossary, english):
    """The glossary entries whose English term the English text uses."""
    out = []
    for entry in glossary:
        term = entry.get("en", "")
        base = re.sub(r"\s*\(.*\)$", "", term)
        if base and re.search(r"(?<!\w)" + re.escape(base) + r"s?(?!\w)", english, re.I):
            out.append(f"{term} \u2192 {entry.get('use', '')}")
    return out


def rules(key, lang):
    out = []
    for arg, place in key.positions(lang).items():
        own = " (differs from English)" if arg in key.own_position(lang) else ""
        out.append(f"{{{arg}}} stands {place}{own}")
    for flag, value in key.flags.items():
        if flag == "position":
            continue
        if flag == "lrmBeforeAt" and lang not in value:
            continue
        if flag == "toolkit":
            own = lang in value.get("ownIn", [])
            out.append("own text" if own else f"equals the toolkit word \"{value.get('word')}\"")
            continue
        if flag == "equals":
            if lang not in value.get("except", []):
                out.append(f"equals \"{value.get('key')}\"")
            continue
        out.append(flag if value is True else f"{flag}: {json.dumps(value, ensure_ascii=False)}")
    return out


def visible(text):
    return "".join(VISIBLE.get(c, c) for c in text)


def rows(sample, lang, glossary):
    out = []
    for n, (key, reasons) in enumerate(sample, 1):
        english = key.texts["en"]
        texts = key.texts[lang]
        out.append({
            "n": n,
            "key": key.name,
            "area": key.where,
            "kind": key.kind,
            "why": reasons,
            "english": [{"form": f, "text": t} for f, t in english.items()],
            "texts": [{"form": f, "text": t, "visible": visible(t)} for f, t in texts.items()],
            "rules": rules(key, lang),
            "glossary": glossary_terms(glossary, " ".join(english.values())),
        })
    return out


def sheet(lang, seed, rows_):
    lines = [f"# Review sample: {lang}, seed {seed}, {len(rows_)} keys", "",
             "Report errors of grammar, register, terminology (against the glossary) and "
             "orthography (ZWNJ, letter forms, quote marks). Write the number of the row.", ""]
    for n, r in enumerate(rows_, 1):
        lines.append(f"## {n}. {r['area']} \u00b7 {r['key']} ({', '.join(r['why'])})")
        lines.append("")
        plural = r["kind"] == "plural"
        for e in r["english"]:
            lines.append(f"- en{' ' + e['form'] if plural else ''}: {e['text']}")
        for t in r["texts"]:
            lines.append(f"- **{lang}{' ' + t['form'] if plural else ''}**: {t['text']}")
            if t["visible"] != t["text"]:
                lines.append(f"  - visible: {t['visible']}")
        if r["rules"]:
            lines.append(f"- rules: {'; '.join(r['rules'])}")
        if r["glossary"]:
            lines.append(f"- glossary: {'; '.join(r['glossary'])}")
        lines.append("")
    return "\n".join(lines)


def summary(lang, rows_, keys):
    areas = {k.where for k in keys if lang in k.texts}
    covered = {r["area"] for r in rows_}
    plurals = sum(1 for r in rows_ if r["kind"] == "plural")
    own = sum(1 for r in rows_ if "own argument position" in r["why"])
    return (f"{lang}: {len(rows_)} keys, {len(covered)}/{len(areas)} areas, {plurals} plurals, "
            f"{own} own argument positions")


def paginate(rows_, budget):
    """Splits the rows into screenshots of about budget lines each; a row is never split."""
    pages, page, used = [], [], 0
    for r in rows_:
        lines = 1 + len(r["english"]) * 0.7 + bool(r["rules"] or r["glossary"]) * 0.7
        lines += sum(1.6 if t["visible"] != t["text"] else 1 for t in r["texts"])
        if page and used + lines > budget:
            pages.append(page)
            page, used = [], 0
        page.append(r)
        used += lines
    return pages + [page] if page else pages


def find_viewer(build):
    candidates = [Path(build)] if build else sorted(REPO.glob("build*"))
    for b in candidates:
        viewer = b / "tools" / "bin" / "l10n_review_page"
        if viewer.exists():
            return viewer
    return None


def shoot(viewer, page_files, out):
    for page in page_files:
        subprocess.run([str(REPO / "scripts" / "shot"), "--out", str(out), "--name", page.stem,
                        "--settle", "800", "--close", "--", str(viewer), str(page)], check=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", type=Path, default=REPO / "app" / "l10n" / "data")
    ap.add_argument("--glossary", type=Path, default=REPO / "app" / "l10n" / "glossary")
    ap.add_argument("--lang", action="append", choices=LANGUAGES,
                    help="a language (repeatable); all 13 when absent")
    ap.add_argument("--seed", type=int, default=13)
    ap.add_argument("--size", type=int, default=40)
    ap.add_argument("--out", type=Path, help="write <lang>.md and <lang>.json here")
    ap.add_argument("--shot", action="store_true",
                    help="also capture the review page of each language into --out")
    ap.add_argument("--page-lines", type=int, default=19,
                    help="lines of the review page per screenshot (about 38 px each)")
    ap.add_argument("--build", help="build folder holding tools/bin/l10n_review_page")
    args = ap.parse_args(argv)
    languages = args.lang or LANGUAGES
    if args.shot and not args.out:
        ap.error("--shot needs --out")
    if not args.out and len(languages) != 1:
        ap.error("without --out, name one language with --lang")
    keys = load(args.root, languages)
    viewer = None
    if args.shot:
        viewer = find_viewer(args.build)
        if not viewer:
            sys.exit("review_sample: build the l10n_review_page target first (or give --build)")
    for lang in languages:
        gpath = args.glossary / f"{lang}.json"
        glossary = json.loads(gpath.read_text(encoding="utf-8")) if gpath.exists() else []
        sample = rows(draw(keys, lang, args.seed, args.size), lang, glossary)
        if not args.out:
            print(sheet(lang, args.seed, sample))
            print(summary(lang, sample, keys), file=sys.stderr)
            continue
        args.out.mkdir(parents=True, exist_ok=True)
        (args.out / f"{lang}.md").write_text(sheet(lang, args.seed, sample) + "\n",
                                             encoding="utf-8")
        doc = {"language": lang, "seed": args.seed, "rtl": lang in RTL, "rows": sample}
        (args.out / f"{lang}.json").write_text(
            json.dumps(doc, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
        print(summary(lang, sample, keys))
        if viewer:
            chunks = paginate(sample, args.page_lines)
            pages = []
            for i, chunk in enumerate(chunks, 1):
                page = dict(doc, rows=chunk, page=f"{i}/{len(chunks)}")
                path = args.out / f"{lang}-page{i}.json"
                path.write_text(json.dumps(page, ensure_ascii=False) + "\n", encoding="utf-8")
                pages.append(path)
            shoot(viewer, pages, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
