"""Vaskor application framework (pure-Python host parts)."""
