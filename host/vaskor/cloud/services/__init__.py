"""Cloud services."""
