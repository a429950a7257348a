"""Data layer: table registry, versioned lakehouse storage, transactions.

The lakehouse is a SQLite database file (``settings.LAKEHOUSE_DB_PATH``).
Records are never changed in place: every write inserts a new version of an
object, and an insert whose metadata names a ``prior_version`` records itself
as that version's next version. See ``vaskor_data.connections.lakehouse``.
"""
