#!/usr/bin/env python3
"""Independent reference values for the match statistics (Python doubles, math.erf).

Prints C++ table rows used by tests/stats/stats_test.cpp. Written apart from the C++ code, from
the formulas, so that a slip in either shows as a mismatch."""
import math

Z = 1.959963984540054
NELO = 347.43558552260146


def elo(x):
    t = 1.0 / x - 1.0
    if t < 0:
        return math.nan
    return math.inf if t == 0 else -400.0 * math.log10(t)


def statistics(bins, n, unit):
    mu = sum(s * p for s, p in bins)
    var = sum(p * (s - mu) ** 2 for s, p in bins)
    v = var / n
    w = Z * math.sqrt(v)
    sigma = math.sqrt(unit * var)
    ne = lambda x: (x - 0.5) / sigma * NELO
    los = 0.5 * (1 + math.erf((mu - 0.5) / math.sqrt(2 * v)))
    return (elo(mu), (elo(mu + w) - elo(mu - w)) / 2, ne(mu), (ne(mu + w) - ne(mu - w)) / 2, los)


def bracket(f, lo, hi, eps):
    if hi - lo <= 2 * eps:
        return (lo + hi) / 2
    flo, fhi = math.inf, -math.inf
    while True:
        m = (lo + hi) / 2
        width = hi - lo
        d = 0.1 * width * width
        x = m
        if math.isfinite(flo) and math.isfinite(fhi):
            xf = (hi * flo - lo * fhi) / (flo - fhi)
            if d <= abs(m - xf):
                x = xf + d * (1 if m > xf else -1 if m < xf else 0)
        y = f(x)
        if y == 0:
            lo = hi = x
        elif y < 0:
            hi, fhi = x, y
        else:
            lo, flo = x, y
        if hi - lo <= 2 * eps:
            return (lo + hi) / 2


def fit_score(a, q, s):
    lam = bracket(lambda x: sum(qi * (ai - s) / (1 + x * (ai - s)) for ai, qi in zip(a, q)),
                  -1 / (a[-1] - s), -1 / (a[0] - s), 0.001)
    return [qi / (1 + lam * (ai - s)) for ai, qi in zip(a, q)]


def fit_t(a, q, t):
    k = len(a)
    p = [1 / k] * k
    for _ in range(10):
        mu = sum(ai * pi for ai, pi in zip(a, p))
        sigma = math.sqrt(sum(pi * (ai - mu) ** 2 for ai, pi in zip(a, p)))
        b = [ai - 0.5 - (t / 2) * sigma * (1 + ((ai - mu) / sigma) ** 2) for ai in a]
        lam = bracket(lambda x: sum(qi * bi / (1 + x * bi) for qi, bi in zip(q, b)), -1 / max(b), -1 / min(b), 1e-7)
        new = [qi / (1 + lam * bi) for qi, bi in zip(q, b)]
        d = max(abs(x - y) for x, y in zip(new, p))
        p = new
        if d < 1e-4:
            break
    return p


def llr(n, q, p0, p1):
    return n * sum(qi * (math.log(b) - math.log(a)) for qi, a, b in zip(q, p0, p1))


def sprt(model, elo0, elo1, wins, losses, draws, pairs, penta):
    if penta:
        a = [0, 0.25, 0.5, 0.75, 1]
        c = [pairs[5], pairs[4], pairs[2] + pairs[3], pairs[1], pairs[0]]
    else:
        a = [0, 0.5, 1]
        c = [losses, draws, wins]
    c = [x if x != 0 else 0.001 for x in c]
    n = sum(c)
    q = [x / n for x in c]
    logistic = lambda e: 1 / (1 + 10 ** (-e / 400))
    if model == "Normalized":
        sc = math.sqrt(2) if penta else 1
        t0, t1 = elo0 / NELO * sc, elo1 / NELO * sc
        return llr(n, q, fit_t(a, q, t0), fit_t(a, q, t1))
    if model == "Bayesian" and not penta:
        if wins == 0 or losses == 0:
            return 0.0
        pw_, pl_ = q[2], q[0]
        de = 200 * math.log10((1 - pl_) / pl_ * (1 - pw_) / pw_)
        def s(e):
            pw = 1 / (1 + 10 ** ((de - e) / 400))
            pl = 1 / (1 + 10 ** ((de + e) / 400))
            return pw + (1 - pw - pl) / 2
        return llr(n, q, fit_score(a, q, s(elo0)), fit_score(a, q, s(elo1)))
    return llr(n, q, fit_score(a, q, logistic(elo0)), fit_score(a, q, logistic(elo1)))


if __name__ == "__main__":
    for w, l, d in [(3, 1, 0), (120, 95, 285), (41, 55, 104), (7, 2, 11)]:
        g = w + l + d
        e = statistics([(1, w / g), (0.5, d / g), (0, l / g)], g, 1)
        print("{%d, %d, %d, {}, false, {%s}}," % (w, l, d, ", ".join(repr(x) for x in e)))
    for pairs in [(20, 31, 40, 52, 28, 15), (3, 0, 1, 9, 2, 0)]:
        p = sum(pairs)
        e = statistics([(1, pairs[0] / p), (0.75, pairs[1] / p), (0.5, (pairs[2] + pairs[3]) / p),
                        (0.25, pairs[4] / p), (0, pairs[5] / p)], p, 2)
        print("{0, 0, 0, {%s}, true, {%s}}," % (", ".join(map(str, pairs)), ", ".join(repr(x) for x in e)))
    for model in ["Normalized", "Logistic", "Bayesian"]:
        for (w, l, d, pairs, penta) in [(120, 95, 285, (0,) * 6, False), (30, 41, 129, (0,) * 6, False),
                                         (0, 0, 0, (20, 31, 40, 52, 28, 15), True)]:
            v = sprt(model, 0, 5, w, l, d, pairs, penta)
            print("{EloModel::%s, %d, %d, %d, {%s}, %s, %r}," % (model, w, l, d, ", ".join(map(str, pairs)),
                                                                 "true" if penta else "false", v))
