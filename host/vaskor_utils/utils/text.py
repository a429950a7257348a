"""Text helpers for class and module names."""

import keyword
import re

_WORD_BOUNDARY = re.compile(r"(?<=[a-z0-9])(?=[A-Z])")


def classify(text: str) -> str:
    """Class name of a module stem: ``"book_author"`` gives ``"BookAuthor"``.

    Each part between underscores gets its first letter in upper case; the
    rest of each part is kept as it is.
    """
    return "".join(part[:1].upper() + part[1:] for part in text.split("_"))


def module_stem(class_name: str) -> str:
    """Module stem of a class name: ``"BookAuthor"`` gives ``"book_author"``.

    The inverse of ``classify`` for names made of capitalised words (digits
    allowed); ``ValueError`` for a name that ``classify`` could not give back
    from any lower-case stem (``"HTTPLog"``, ``"Book_author"``) or that is not
    an identifier.
    """
    if not class_name.isidentifier() or keyword.iskeyword(class_name):
        raise ValueError(f"{class_name!r} is not a class name")
    stem = _WORD_BOUNDARY.sub("_", class_name).lower()
    if classify(stem) != class_name:
        raise ValueError(f"{class_name!r} has no module stem that classify() turns back into it")
    return stem
