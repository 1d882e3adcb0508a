"""A Django application's life against the server through psycopg2: makemigrations and migrate
build the schema, the ORM writes and reads models with relations, JSON and time-zone-aware
datetimes, and inspectdb reads the tables back as models, array columns too (written to
WORKDIR/ledger_models.py for the test to compare).

Usage: django_app.py PORT USER PASSWORD WORKDIR
"""
import datetime
import io
import os
import sys

PORT, USER, PASSWORD, WORKDIR = sys.argv[1:5]

# The application: one package with its models, written where Django can import it.
MODELS = '''
from django.db import models


class Author(models.Model):
    name = models.CharField(max_length=50, unique=True)
    born = models.DateField(null=True)

    class Meta:
        ordering = ["name"]


class Tag(models.Model):
    label = models.CharField(max_length=20)


class Book(models.Model):
    author = models.ForeignKey(Author, on_delete=models.CASCADE, related_name="books")
    title = models.CharField(max_length=100, db_index=True)
    price = models.DecimalField(max_digits=8, decimal_places=2)
    published = models.DateTimeField()
    details = models.JSONField(default=dict)
    tags = models.ManyToManyField(Tag, related_name="books")
    sequel = models.OneToOneField("self", null=True, on_delete=models.SET_NULL)

    class Meta:
        unique_together = [("author", "title")]
        indexes = [models.Index(fields=["price", "-published"], name="book_price_idx")]
'''

os.makedirs(os.path.join(WORKDIR, "shop"), exist_ok=True)
for name, text in (("__init__.py", ""), ("models.py", MODELS)):
    with open(os.path.join(WORKDIR, "shop", name), "w") as f:
        f.write(text)
sys.path.insert(0, WORKDIR)

import django  # noqa: E402
from django.conf import settings  # noqa: E402

settings.configure(
    INSTALLED_APPS=["django.contrib.contenttypes", "django.contrib.auth", "shop"],
    DATABASES={"default": {"ENGINE": "django.db.backends.postgresql", "NAME": "kivdb",
                           "USER": USER, "PASSWORD": PASSWORD, "HOST": "127.0.0.1",
                           "PORT": PORT, "OPTIONS": {"sslmode": "disable"}}},
    USE_TZ=True, TIME_ZONE="Europe/Oslo", MIGRATION_MODULES={}, DEFAULT_AUTO_FIELD=
    "django.db.models.BigAutoField")
django.setup()

from decimal import Decimal  # noqa: E402

from django.core.management import call_command  # noqa: E402
from django.db import IntegrityError, connection, transaction  # noqa: E402
from django.db.models import Avg, Count, F, Max, Q, Sum  # noqa: E402
from django.utils import timezone  # noqa: E402


def check(condition, what):
    if not condition:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)


def step(name):
    print("step:", name, flush=True)


step("makemigrations and migrate")
call_command("makemigrations", "shop", verbosity=0)
call_command("migrate", verbosity=0)
from shop.models import Author, Book, Tag  # noqa: E402

step("writes")
oslo = datetime.timezone(datetime.timedelta(hours=2))
ann = Author.objects.create(name="ann", born=datetime.date(1970, 5, 17))
bob = Author.objects.create(name="bob")
red, blue = Tag.objects.bulk_create([Tag(label="red"), Tag(label="blue")])
b1 = Book.objects.create(author=ann, title="first", price=Decimal("10.50"),
                         published=datetime.datetime(2024, 3, 1, 12, 30, tzinfo=oslo),
                         details={"pages": 120, "lang": "no", "isbn": ["1", "2"]})
b2 = Book.objects.create(author=ann, title="second", price=Decimal("7.25"),
                         published=datetime.datetime(2024, 3, 2, 23, 45, 1, 500, tzinfo=oslo),
                         details={"pages": 300, "lang": "en"}, sequel=None)
b3 = Book.objects.create(author=bob, title="third", price=Decimal("99.99"),
                         published=timezone.now(), details={})
b1.sequel = b2
b1.save()
b1.tags.add(red, blue)
b2.tags.add(red)
check(isinstance(b1.pk, int) and b1.pk > 0, "keys are integers: %r" % b1.pk)
try:
    with transaction.atomic():
        Book.objects.create(author=ann, title="first", price=1,
                            published=timezone.now())
    check(False, "unique_together took a duplicate")
except IntegrityError:
    pass

step("time-zone-aware datetimes")
back = Book.objects.get(pk=b2.pk)
check(back.published == b2.published, "datetime round trip: %r" % back.published)
check(back.published.utcoffset() == datetime.timedelta(0), "read back as UTC")
check(Book.objects.filter(published__date=datetime.date(2024, 3, 2)).count() == 1,
      "published__date in the current zone")
check(Book.objects.filter(published__year=2024, published__month=3).count() == 2, "year/month")

step("relations")
check([b.title for b in ann.books.order_by("title")] == ["first", "second"], "reverse FK")
check(Book.objects.select_related("author").get(title="third").author.name == "bob",
      "select_related")
books = list(Book.objects.prefetch_related("tags").order_by("id"))
check([sorted(t.label for t in b.tags.all()) for b in books] == [["blue", "red"], ["red"], []],
      "prefetch_related")
check(Book.objects.get(title="first").sequel.title == "second", "one-to-one to self")
check(list(Tag.objects.filter(books__author__name="ann").distinct().order_by("label")
           .values_list("label", flat=True)) == ["blue", "red"], "join through the M2M")

step("aggregates")
counts = {a.name: a.n for a in Author.objects.annotate(n=Count("books"))}
check(counts == {"ann": 2, "bob": 1}, "annotate Count: %r" % counts)
totals = Author.objects.annotate(total=Sum("books__price")).order_by("name")
check([t.total for t in totals] == [Decimal("17.75"), Decimal("99.99")], "Sum per author")
agg = Book.objects.aggregate(avg=Avg("price"), top=Max("price"))
check(agg["top"] == Decimal("99.99"), "aggregate: %r" % agg)
check(Book.objects.filter(Q(price__gt=50) | Q(title__startswith="sec")).count() == 2, "Q objects")
Book.objects.filter(author=bob).update(price=F("price") - 1)
check(Book.objects.get(title="third").price == Decimal("98.99"), "F expression update")

step("JSON")
check(Book.objects.get(details__lang="no").title == "first", "key lookup")
check(Book.objects.filter(details__pages__gt=200).count() == 1, "numeric key lookup")
check(Book.objects.filter(details__has_key="isbn").count() == 1, "has_key")
check(Book.objects.filter(details__contains={"lang": "en"}).count() == 1, "contains")
check(Book.objects.get(title="first").details["isbn"] == ["1", "2"], "JSON read back")

step("delete cascades")
ann.delete()
check(Book.objects.count() == 1 and Tag.objects.count() == 2, "cascade delete")

step("introspection")
with connection.cursor() as cursor:
    tables = connection.introspection.table_names(cursor)
    check("shop_book" in tables and "shop_book_tags" in tables, "table_names: %r" % tables)
    constraints = connection.introspection.get_constraints(cursor, "shop_book")
    keys = [c for c in constraints.values() if c["primary_key"]]
    check(len(keys) == 1 and keys[0]["columns"] == ["id"], "primary key: %r" % constraints)
    foreign = sorted(tuple(c["foreign_key"]) for c in constraints.values() if c["foreign_key"])
    check(foreign == [("shop_author", "id"), ("shop_book", "id")], "foreign keys: %r" % foreign)
    together = [c for c in constraints.values()
                if c["unique"] and not c["primary_key"] and len(c["columns"]) == 2]
    check(together and together[0]["columns"] == ["author_id", "title"], "unique_together")
    index = constraints.get("book_price_idx")
    check(index and index["columns"] == ["price", "published"] and
          index["orders"] == ["ASC", "DESC"], "index: %r" % index)
out = io.StringIO()
call_command("inspectdb", "shop_author", "shop_book", stdout=out)
models = out.getvalue()
for line in ("class ShopAuthor(models.Model):", "class ShopBook(models.Model):",
             "name = models.CharField(unique=True, max_length=50)",
             "author = models.ForeignKey(ShopAuthor, models.DO_NOTHING)",
             "details = models.JSONField()",
             "price = models.DecimalField(max_digits=8, decimal_places=2)",
             "unique_together = (('author', 'title'),)"):
    check(line in models, "inspectdb lacks %r:\n%s" % (line, models))

step("inspectdb over array columns")
with connection.cursor() as cursor:
    cursor.execute("DROP TABLE IF EXISTS shop_ledger")
    cursor.execute("CREATE TABLE shop_ledger (id serial PRIMARY KEY, amounts numeric(8,2)[], "
                   "days date[], stamps timestamptz[], flags boolean[], "
                   "names varchar(10)[] NOT NULL, doc jsonb[], counts integer[])")
out = io.StringIO()
call_command("inspectdb", "shop_ledger", stdout=out)
ledger = out.getvalue()
for column in ("amounts", "days", "stamps", "flags", "names", "doc", "counts"):
    check("    %s = models." % column in ledger, "inspectdb lacks %r:\n%s" % (column, ledger))
# The test compares this model with the one inspectdb writes from PostgreSQL.
with open(os.path.join(WORKDIR, "ledger_models.py"), "w") as f:
    f.write(ledger)
print("django ok")
