"""SQLAlchemy 1.4 ORM and Core against the server, as an application would use them.

Usage: sqlalchemy_orm.py PORT
"""
import sys

from sqlalchemy import (Column, ForeignKey, Integer, MetaData, String, Table, create_engine,
                        inspect, select, text)
from sqlalchemy.exc import IntegrityError
from sqlalchemy.orm import Session, declarative_base, joinedload, relationship, selectinload

engine = create_engine("postgresql+psycopg2://admin:pw@127.0.0.1:%s/kivdb?sslmode=disable"
                       % sys.argv[1])
Base = declarative_base()


class Author(Base):
    __tablename__ = "author"
    id = Column(Integer, primary_key=True)
    name = Column(String(50), nullable=False)
    books = relationship("Book", back_populates="author", cascade="all, delete-orphan")


class Book(Base):
    __tablename__ = "book"
    id = Column(Integer, primary_key=True)
    title = Column(String(100), index=True)
    author_id = Column(Integer, ForeignKey("author.id"), nullable=False)
    author = relationship("Author", back_populates="books")


class Ticket(Base):
    __tablename__ = "ticket"
    __table_args__ = {"comment": "support tickets"}
    id = Column(Integer, primary_key=True, autoincrement=False)
    author_id = Column(Integer, ForeignKey("author.id", deferrable=True, initially="DEFERRED"),
                       comment="who asked")


def check(condition, what):
    if not condition:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)


Base.metadata.create_all(engine)
with Session(engine) as s:
    ann = Author(name="ann", books=[Book(title="t1"), Book(title="t2")])
    s.add_all([ann, Author(name="bob", books=[Book(title="t3")])])
    s.commit()
    # New keys come back as integers, from INSERT ... RETURNING.
    check(ann.id == 1 and [b.id for b in ann.books] == [1, 2], "keys: %r" % ann.id)

with Session(engine) as s:
    ann = s.execute(select(Author).where(Author.name == "ann")).scalar_one()
    check(sorted(b.title for b in ann.books) == ["t1", "t2"], "lazy one-to-many")
    t3 = s.execute(select(Book).where(Book.title == "t3")).scalar_one()
    check(t3.author.name == "bob", "lazy many-to-one")
    authors = s.execute(select(Author).options(selectinload(Author.books))
                        .order_by(Author.id)).scalars().all()
    check([(a.name, len(a.books)) for a in authors] == [("ann", 2), ("bob", 1)], "selectin")

with Session(engine) as s:
    authors = s.execute(select(Author).options(joinedload(Author.books))
                        .order_by(Author.id)).unique().scalars().all()
    check([(a.name, len(a.books)) for a in authors] == [("ann", 2), ("bob", 1)], "joined")
    s.delete(authors[0])
    s.commit()
    check(s.execute(select(Book.title)).scalars().all() == ["t3"], "cascade delete")

inspector = inspect(engine)


def columns_of(table):
    return [(c["name"], str(c["type"]), c["nullable"], c["autoincrement"])
            for c in inspector.get_columns(table)]


check(sorted(inspector.get_table_names()) == ["author", "book", "ticket"], "table names")
columns = [(c["name"], str(c["type"]), c["nullable"]) for c in inspector.get_columns("book")]
check(columns == [("id", "INTEGER", False), ("title", "VARCHAR(100)", True),
                  ("author_id", "INTEGER", False)], "columns: %r" % columns)
check(columns_of("author") == [("id", "INTEGER", False, True), ("name", "VARCHAR(50)", False, False)],
      "serial column: %r" % columns_of("author"))
fks = inspector.get_foreign_keys("book")
check([(f["constrained_columns"], f["referred_table"], f["referred_columns"]) for f in fks]
      == [(["author_id"], "author", ["id"])], "foreign keys: %r" % fks)
pk = inspector.get_pk_constraint("book")
check(pk == {"constrained_columns": ["id"], "name": "book_pkey"}, "primary key: %r" % pk)
indexes = [(i["name"], i["unique"], i["column_names"]) for i in inspector.get_indexes("book")]
check(indexes == [("ix_book_title", False, ["title"])], "indexes: %r" % indexes)

# Keys and indexes of several columns, a key added by ALTER TABLE, as PostgreSQL lists them.
with engine.begin() as conn:
    conn.execute(text("CREATE TABLE shelf (room integer, slot integer, label text, "
                      "PRIMARY KEY (slot, room), UNIQUE (label, room))"))
    conn.execute(text("CREATE INDEX shelf_label_slot ON shelf (label, slot)"))
    conn.execute(text("CREATE TABLE bin (id integer, shelf_slot integer, shelf_room integer)"))
    conn.execute(text("ALTER TABLE bin ADD CONSTRAINT bin_pkey PRIMARY KEY (id)"))
    conn.execute(text("ALTER TABLE bin ADD CONSTRAINT bin_shelf FOREIGN KEY (shelf_slot, shelf_room) "
                      "REFERENCES shelf (slot, room)"))
inspector = inspect(engine)
check(inspector.get_pk_constraint("shelf")["constrained_columns"] == ["slot", "room"],
      "composite key: %r" % inspector.get_pk_constraint("shelf"))
indexes = [(i["name"], i["unique"], i["column_names"]) for i in inspector.get_indexes("shelf")]
check(indexes == [("shelf_label_room_key", True, ["label", "room"]),
                  ("shelf_label_slot", False, ["label", "slot"])], "shelf indexes: %r" % indexes)
check(inspector.get_unique_constraints("shelf") ==
      [{"name": "shelf_label_room_key", "column_names": ["label", "room"]}], "unique constraints")
check(inspector.get_pk_constraint("bin") == {"constrained_columns": ["id"], "name": "bin_pkey"},
      "added key")
check(inspector.get_indexes("bin") == [], "added key is no second index")
fks = inspector.get_foreign_keys("bin")
check([(f["constrained_columns"], f["referred_columns"]) for f in fks]
      == [(["shelf_slot", "shelf_room"], ["slot", "room"])], "composite foreign key: %r" % fks)

# The whole schema reflected, then a table loaded alone and queried through Core.
meta = MetaData()
meta.reflect(bind=engine)
check(sorted(meta.tables) == ["author", "bin", "book", "shelf", "ticket"],
      "reflect: %r" % sorted(meta.tables))
check([fk.target_fullname for fk in meta.tables["book"].foreign_keys] == ["author.id"],
      "reflected foreign key")
book = Table("book", MetaData(), autoload_with=engine)
check([c.name for c in book.primary_key] == ["id"] and book.c.title.type.length == 100,
      "autoloaded table")
with engine.connect() as conn:
    check(conn.execute(select(book.c.title).where(book.c.id == 3)).scalar_one() == "t3",
          "query through a reflected table")

# What a web framework's migrations and queries send, typed as PostgreSQL types them.
with engine.begin() as conn:
    kinds = conn.exec_driver_sql(
        "SELECT c.relname, CASE WHEN c.relispartition THEN 'p' ELSE 't' END, 't'::text "
        "FROM pg_class c WHERE c.relname = 'book'").all()
    check(kinds == [("book", "t", "t")], "text literals in CASE: %r" % kinds)
    new_id = conn.exec_driver_sql("INSERT INTO author (name) VALUES ('cy') RETURNING \"author\".\"id\"")
    check(new_id.keys() == ["id"] and isinstance(new_id.scalar_one(), int), "RETURNING tbl.id")
    counts = conn.exec_driver_sql("SELECT count(*) FILTER (WHERE name <> 'cy'), "
                                  "count(*) FILTER (WHERE name LIKE 'c%%') FROM author").one()
    check(tuple(counts) == (1, 1), "aggregate FILTER: %r" % (counts,))
    conn.exec_driver_sql("CREATE INDEX author_name_like ON author (name varchar_pattern_ops)")
    first_key = conn.exec_driver_sql(
        "SELECT con.conkey[1] FROM pg_constraint con WHERE con.conname = 'book_pkey'").scalar_one()
    check(first_key == 1, "conkey[1]: %r" % first_key)

with engine.connect() as conn:
    streamed = conn.execution_options(stream_results=True).execute(select(Book.title))
    check(streamed.fetchmany(5) == [("t3",)], "streamed rows")

# Descriptions and a deferred key, as the models declared them, read back by reflection.
check(inspector.get_table_comment("ticket") == {"text": "support tickets"},
      "table comment: %r" % inspector.get_table_comment("ticket"))
check([c["comment"] for c in inspector.get_columns("ticket")] == [None, "who asked"],
      "column comments")
fks = inspector.get_foreign_keys("ticket")
check([f["options"] for f in fks] == [{"deferrable": True, "initially": "DEFERRED"}],
      "deferred key options: %r" % fks)

# The deferred key waits for COMMIT: a ticket may come before its author in one transaction,
# and a COMMIT without the author fails with 23503 and keeps nothing.
with Session(engine) as s:
    s.add(Ticket(id=1, author_id=999))
    s.flush()
    s.add(Author(id=999, name="late"))
    s.commit()
    s.add(Ticket(id=2, author_id=12345))
    s.flush()
    try:
        s.commit()
        check(False, "COMMIT took a dangling key")
    except IntegrityError as e:
        check(e.orig.pgcode == "23503", "deferred violation code: %r" % e.orig.pgcode)
with Session(engine) as s:
    check(s.execute(select(Ticket.id)).scalars().all() == [1], "tickets after the failed COMMIT")

# A savepoint rolled back keeps the outer transaction's rows.
with Session(engine) as s:
    s.add(Author(name="dee"))
    s.flush()
    nested = s.begin_nested()
    s.add(Author(name="eve"))
    s.flush()
    nested.rollback()
    s.commit()
    names = s.execute(select(Author.name)).scalars().all()
    check("dee" in names and "eve" not in names, "savepoint: %r" % names)

# Many rows streamed in pages through a server-side cursor.
with Session(engine) as s:
    bob = s.execute(select(Author).where(Author.name == "bob")).scalar_one()
    s.add_all([Book(title="bulk%d" % i, author=bob) for i in range(2500)])
    s.commit()
    seen = 0
    for book in s.execute(select(Book).execution_options(yield_per=300)).scalars():
        seen += 1
    check(seen == 2501, "yield_per rows: %d" % seen)
