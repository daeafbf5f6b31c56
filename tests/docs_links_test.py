"""The README as a newcomer meets it: its Quick start within the first 60
lines, and every relative link of the README and of docs/ leading to a file
that exists (and, with a #fragment, to a heading of that file)."""

import os
import re
import sys

source = sys.argv[1]
failures = []


def anchors(path):
    # GitHub's heading ids: lower case, punctuation dropped, blanks as '-'.
    with open(path, encoding="utf-8") as f:
        heads = re.findall(r"^#+ (.*)$", f.read(), re.M)
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-") for h in heads}


with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
    readme = f.read().split("\n")
quick = [k for k, line in enumerate(readme, 1) if line == "## Quick start"]
if not quick or quick[0] > 60:
    failures.append("README.md: no '## Quick start' within the first 60 lines")

docs = os.path.join(source, "docs")
pages = ["README.md"] + ["docs/" + name for name in sorted(os.listdir(docs))]
linked_docs = set()
for page in pages:
    path = os.path.join(source, page)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for target in re.findall(r"\]\(([^)\s]+)\)|src=\"([^\"]+)\"", text):
        target = target[0] or target[1]
        if re.match(r"[a-z]+:", target):
            continue  # another site: not ours to check
        file_part, _, fragment = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(where):
            failures.append(f"{page}: {target}: no such file")
            continue
        if page == "README.md" and file_part.startswith("docs/"):
            linked_docs.add(file_part)
        if fragment and where.endswith(".md") and fragment not in anchors(where):
            failures.append(f"{page}: {target}: no such heading")
for page in pages[1:]:
    if page not in linked_docs:
        failures.append(f"README.md: no link to {page}")

print("\n".join(failures) or f"docs_links: {len(pages)} pages: ok")
sys.exit(1 if failures else 0)
