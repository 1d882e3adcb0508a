// Small dumps in the shape pg_dump and mysqldump write them, for the translator tests.
#pragma once

#include <string>
#include <vector>

#include "migration/migration.h"

namespace kivdb::test {

// The statement texts of a plan, in order.
inline std::vector<std::string> sql_of(const MigrationPlan& plan) {
    // Only the sql of each action is returned, so a test that cares about table, kind, counts or
    // warnings has to check those on the plan itself. Comparing the whole list with an expected
    // one fixes the number and the order of the statements along with their wording.
    std::vector<std::string> texts;
    // An action with an empty sql still adds an entry, so text n belongs to plan.statements[n].
    // The MySQL fixture relies on this: its CREATE INDEX shows up as an empty fifth text. The
    // texts are copies, so the list stays valid after the plan is gone.
    for (const MigrationAction& action : plan.statements) texts.push_back(action.sql);
    // A plan without statements gives an empty list, which is what the cases with an expected {}
    // compare against.
    return texts;
}

// pg_dump --format=plain of two tables with a sequence, a view and a foreign key.
inline constexpr const char* kPgDumpFixture = R"(--
-- PostgreSQL database dump
--

SET statement_timeout = 0;
SET client_encoding = 'UTF8';
SELECT pg_catalog.set_config('search_path', '', false);
SET default_tablespace = '';

CREATE FUNCTION public.touch() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
  NEW.created := now();
  RETURN NEW;
END;
$$;

ALTER FUNCTION public.touch() OWNER TO app;

CREATE TABLE public.users (
    id integer NOT NULL,
    name character varying(100),
    created timestamp without time zone NOT NULL,
    score double precision,
    "Zip" text,
    active boolean DEFAULT true NOT NULL
);

ALTER TABLE public.users OWNER TO app;

CREATE SEQUENCE public.users_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.users_id_seq OWNED BY public.users.id;

CREATE TABLE public.orders (
    id integer DEFAULT nextval('public.orders_id_seq'::regclass) NOT NULL,
    user_id integer NOT NULL,
    total numeric(12,2),
    CONSTRAINT orders_total_check CHECK ((total >= (0)::numeric))
);

CREATE VIEW public.big_orders AS
 SELECT orders.id,
    orders.total
   FROM public.orders
  WHERE (orders.total > (100)::numeric);

ALTER TABLE ONLY public.users ALTER COLUMN id SET DEFAULT nextval('public.users_id_seq'::regclass);

COPY public.users (id, name, created, score, "Zip", active) FROM stdin;
1	O'Brien	2024-01-15 10:00:00	1.5	00501	t
2	tab\there	2024-02-01 00:00:00	\N	t	f
3	back\\slash	2024-03-01 12:30:00	-2.25	\N	t
\.

COPY public.orders (id, user_id, total) FROM stdin;
10	1	150.00
11	2	20.50
\.

SELECT pg_catalog.setval('public.users_id_seq', 3, true);

ALTER TABLE ONLY public.users
    ADD CONSTRAINT users_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.users
    ADD CONSTRAINT users_name_key UNIQUE (name);

CREATE INDEX orders_user_idx ON public.orders USING btree (user_id);

ALTER TABLE ONLY public.orders
    ADD CONSTRAINT orders_user_fk FOREIGN KEY (user_id) REFERENCES public.users(id) ON DELETE CASCADE;

GRANT ALL ON TABLE public.users TO reader;

--
-- PostgreSQL database dump complete
--
)";

// mysqldump of one table with keys, written with extended inserts.
inline constexpr const char* kMysqlDumpFixture = R"(-- MySQL dump 10.13
/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
/*!40101 SET NAMES utf8mb4 */;
DROP TABLE IF EXISTS `users`;
/*!40101 SET @saved_cs_client     = @@character_set_client */;
CREATE TABLE `users` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `name` varchar(255) DEFAULT NULL,
  `active` tinyint(1) NOT NULL DEFAULT '1',
  `check_in` datetime DEFAULT NULL,
  `note` text COMMENT 'free text, (any)',
  PRIMARY KEY (`id`),
  KEY `idx_name` (`name`)
) ENGINE=InnoDB AUTO_INCREMENT=4 DEFAULT CHARSET=utf8mb4;

LOCK TABLES `users` WRITE;
/*!40000 ALTER TABLE `users` DISABLE KEYS */;
INSERT INTO `users` VALUES (1,'O\'Brien',1,'2024-01-15 10:00:00','a, (b)'),(2,'x\');DROP TABLE users;--',0,NULL,'line\nbreak'),(3,'back\\slash',1,NULL,NULL);
/*!40000 ALTER TABLE `users` ENABLE KEYS */;
UNLOCK TABLES;
CREATE INDEX idx_active ON users (active);
)";

}  // namespace kivdb::test
