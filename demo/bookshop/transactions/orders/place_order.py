"""Place an order for some books."""


def place_order(customer: str, book_ids: list[str]) -> dict:
    return {"customer": customer, "books": list(book_ids), "status": "placed"}
