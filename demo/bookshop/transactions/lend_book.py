"""Lend a book to a reader for a number of days."""


def lend_book(book_id: str, reader: str, days: int = 14) -> dict:
    return {"book": book_id, "reader": reader, "days": days}
