"""Aliases of the database connections."""

LAKEHOUSE_DB_ALIAS = "lakehouse"
