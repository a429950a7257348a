"""Database connection aliases used by model queries."""

LAKEHOUSE_DB_ALIAS = "lakehouse"
