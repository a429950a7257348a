"""Current transaction of the caller.

Writes name the transaction they belong to; ``begin()`` opens a nested
transaction (its root is the outermost one). Outside any ``begin()`` the
process-wide session transaction is current. The lakehouse commits every
data command at once; transaction ids are kept with the versions written.
"""

from contextlib import contextmanager
from contextvars import ContextVar
from typing import Iterator

from pydantic import BaseModel

from vaskor_utils.models.data_models.address import Address
from vaskor_utils.utils.identifier import get_identifier

TRANSACTION_CLASS = "Transaction"


class Transaction(BaseModel):
    transaction_id: str
    root_transaction_id: str
    address: Address


def _new_transaction(root: Transaction | None) -> Transaction:
    transaction_id = get_identifier()
    return Transaction(
        transaction_id=transaction_id,
        root_transaction_id=root.root_transaction_id if root else transaction_id,
        address=Address(class_name=TRANSACTION_CLASS, object_id=transaction_id),
    )


_stack: ContextVar[tuple[Transaction, ...]] = ContextVar("vaskor_transactions", default=())
_session: list[Transaction] = []


class VaskorTransactionManager:
    @property
    def transaction_object(self) -> Transaction:
        stack = _stack.get()
        if stack:
            return stack[-1]
        if not _session:
            _session.append(_new_transaction(None))
        return _session[0]

    @property
    def transaction_id(self) -> str:
        return self.transaction_object.transaction_id

    def get_root_transaction_id(self) -> str:
        return self.transaction_object.root_transaction_id

    @contextmanager
    def begin(self) -> Iterator[Transaction]:
        stack = _stack.get()
        transaction = _new_transaction(stack[0] if stack else None)
        token = _stack.set(stack + (transaction,))
        try:
            yield transaction
        finally:
            _stack.reset(token)
