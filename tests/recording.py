"""Recording fakes for outward calls."""


class Recorder:
    """Records every method call made on it as ``(name, args, kwargs)``.

    ``returns`` maps a method name to the value (or a callable producing the
    value from the call's arguments) that the call answers.
    """

    def __init__(self, log=None, returns=None, **attrs):
        self.__dict__["calls"] = log if log is not None else []
        self.__dict__["returns"] = dict(returns or {})
        self.__dict__.update(attrs)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def method(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            answer = self.returns.get(name)
            return answer(*args, **kwargs) if callable(answer) else answer

        return method
