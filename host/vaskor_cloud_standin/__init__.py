"""A local stand-in of the cloud service that the cloud actions talk to (tests and demos only)."""

from vaskor_cloud_standin.service import HOST, CloudServiceStandin, Received

__all__ = ["HOST", "CloudServiceStandin", "Received"]
